// The dialog base of the workflow: a window built from a named layout, controls found by
// name and kind, button clicks dispatched by control name, a result code, modal runs with
// Win32 end codes and private messages posted from any thread.
//
// Properties of a layout's top widget: "frameless", "fixedSize", "fillScreen" (the window
// covers the screen and does not move), "firstFocus" (the control that has the focus when the
// window comes up) and "escapeCloses" (Escape acts as the close button). Keys: Enter presses
// the focused push button, else the default button; Space presses the focused button; Tab
// follows the layout's tab order.
#pragma once

#include "toolkit/WinDefs.h"
#include "toolkit/WindowGuard.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QEventLoop;

namespace tallyro {

class HostWindow;

class HostDialog
{
public:
    // layout is a resource name such as "layout:XML_MAINWND".
    explicit HostDialog(std::string layout);
    virtual ~HostDialog();
    HostDialog(const HostDialog&) = delete;
    HostDialog& operator=(const HostDialog&) = delete;

    // Creates the window over the active window (or owner), initialises it and runs it
    // modally: the code given to EndDialog, 0 when the window cannot be created, -1 when the
    // window was destroyed without the dialog being ended.
    int DoModal(QWidget* owner = nullptr);
    // Ends the modal run with code; the window goes away when the run returns.
    void EndDialog(int code);
    // Ends every modal run started over this dialog (inner dialogs, message boxes, pickers)
    // with code, innermost first: for what must go on at once whatever box is open.
    void EndRunsAbove(int code);
    // Destroys the window without ending the dialog.
    void DestroyWindow();
    // The system command SC_MINIMIZE.
    void Minimize();

    int GetResultCode() const { return m_nResult; }
    const std::string& LayoutName() const { return m_layout; }
    QWidget* Window() const;
    bool IsRunning() const { return m_running; }
    // The liveness handle of the window for worker threads (empty guard before creation).
    WindowRef Handle() const { return m_guard; }
    bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

    // A child control by name and kind; null when missing or of another kind.
    template <class T> T* FindChildByName(const std::string& name) const
    {
        QWidget* window = Window();
        return window ? window->findChild<T*>(QString::fromStdString(name)) : nullptr;
    }

    // What a user does: press a button (only when it is enabled) or ask the window to close.
    bool ClickButton(const std::string& name);
    void RequestClose();

    // Called with every dialog once its modal run has started and it is the innermost running
    // dialog (tests drive dialogs with it).
    using ModalHook = std::function<void(HostDialog&)>;
    static void SetModalHook(ModalHook hook);
    // Ends every running modal run with code (message boxes and pickers are rejected), and
    // makes later runs return it at once, until ClearQuit: the program's way out on a
    // termination signal.
    static void QuitAll(int code);
    static void ClearQuit();
    static bool IsQuitting();

protected:
    // Called once the window and its controls exist, before it is shown.
    virtual void OnInitDialog() {}
    // A button was clicked: runs the bound handler of that name, else DefaultCommand(id).
    virtual void OnCommand(const std::string& name, int id);
    // The window's close request; ends the dialog with IDCANCEL unless overridden.
    virtual void OnCloseRequest() { EndDialog(IDCANCEL); }
    // A private message posted to the window.
    virtual void OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {}

    void BindCommand(const std::string& name, std::function<void()> handler);
    // The common default: id 1 ends with IDOK, id 2 with IDCANCEL, all else is ignored.
    void DefaultCommand(int id);

    int m_nResult = -1;

private:
    friend class HostWindow;

    static QWidget* OwnerFor(QWidget* owner);
    bool CreateHostWindow(QWidget* owner);
    // The layout's "firstFocus" control, unless OnInitDialog gave the focus to one.
    void SetFirstFocus();
    void ReleaseWindow();
    void ConnectButtons();
    void ScheduleModalHook(int delayMs);

    std::string m_layout;
    QPointer<HostWindow> m_window;
    QMetaObject::Connection m_destroyedLink;
    WindowRef m_guard;
    QEventLoop* m_loop = nullptr;
    bool m_running = false;
    bool m_ended = false;
    bool m_destroyed = false;
    int m_endCode = 0;
    std::map<std::string, std::function<void()>> m_commands;
};

} // namespace tallyro
