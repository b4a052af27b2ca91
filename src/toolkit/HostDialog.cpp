#include "toolkit/HostDialog.h"

#include "core/Log.h"
#include "toolkit/LayoutLoader.h"
#include "toolkit/NestedRuns.h"
#include "toolkit/ScreenFit.h"
#include "toolkit/UserMessageEvent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace tallyro {

// The top-level window of a dialog: routes the close request, private messages and keys to
// its dialog; frameless windows that do not fill the screen can be dragged by any spot that is
// not a control.
class HostWindow : public QWidget
{
public:
    HostWindow(HostDialog* dialog, QWidget* owner, Qt::WindowFlags flags)
        : QWidget(owner, flags), m_dialog(dialog)
    {
    }

    void Forget() { m_dialog = nullptr; }
    void SetMovable(bool movable) { m_movable = movable; }
    void SetEscapeCloses(bool closes) { m_escapeCloses = closes; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (m_dialog) {
            m_dialog->OnCloseRequest();
        }
    }

    void customEvent(QEvent* event) override
    {
        if (event->type() == UserMessageEvent::EventType() && m_dialog) {
            const auto* message = static_cast<UserMessageEvent*>(event);
            m_dialog->OnUserMessage(message->Message(), message->WParam(), message->LParam());
        } else if (event->type() == CallEvent::EventType() && m_dialog) {
            static_cast<CallEvent*>(event)->Run();
        }
    }

    // Keys the focused control left alone arrive here.
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            // A small box closes as with its close button; an exam screen stays.
            event->accept();
            if (m_escapeCloses && m_dialog && !event->isAutoRepeat()) {
                m_dialog->OnCloseRequest();
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event->isAutoRepeat()) {
                event->accept();
                return;
            }
            // The focused push button first, the default button only when none has the focus.
            if (QPushButton* button = FocusedOrDefaultButton()) {
                event->accept();
                button->click();
                return;
            }
            break;
        default:
            break;
        }
        QWidget::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_movable) {
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
            m_dragging = true;
        }
        QWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging && (event->buttons() & Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - m_dragOffset);
        }
        QWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_dragging = false;
        QWidget::mouseReleaseEvent(event);
    }

private:
    static bool Usable(const QPushButton* button) { return button->isVisible() && button->isEnabled(); }

    QPushButton* FocusedOrDefaultButton() const
    {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && Usable(focused)) {
            return focused;
        }
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && Usable(button)) {
                return button;
            }
        }
        return nullptr;
    }

    HostDialog* m_dialog;
    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_movable = false;
    bool m_escapeCloses = false;
};

namespace {

HostDialog::ModalHook g_modalHook;
std::vector<HostDialog*> g_running;
bool g_quitting = false;
int g_quitCode = IDCANCEL;

// The focused control is never out of sight: every scroll area around it scrolls to it, the
// innermost first, whether the focus came by Tab, by a key handler or by OnInitDialog.
void ScrollIntoView(QWidget* focused)
{
    for (QWidget* parent = focused->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            if (area->widget() && area->widget()->isAncestorOf(focused)) {
                area->ensureWidgetVisible(focused);
            }
        }
    }
}

} // namespace

HostDialog::HostDialog(std::string layout)
    : m_layout(std::move(layout)), m_guard(std::make_shared<WindowGuard>(nullptr))
{
}

HostDialog::~HostDialog()
{
    ReleaseWindow();
}

QWidget* HostDialog::Window() const
{
    return m_window.data();
}

void HostDialog::SetModalHook(ModalHook hook)
{
    g_modalHook = std::move(hook);
}

void HostDialog::QuitAll(int code)
{
    g_quitting = true;
    g_quitCode = code;
    // Message boxes and pickers first: their loops run inside the dialogs' loops.
    EndNestedRuns();
    // Copy: ending a run lets it unregister itself.
    const std::vector<HostDialog*> running = g_running;
    for (HostDialog* dialog : running) {
        dialog->EndDialog(code);
    }
}

void HostDialog::EndRunsAbove(int code)
{
    const auto self = std::find(g_running.begin(), g_running.end(), this);
    if (self == g_running.end()) {
        return;
    }
    // Only the dialogs of the workflow run this loop, so every box open now is over this one.
    EndNestedRuns();
    const std::vector<HostDialog*> inner(self + 1, g_running.end());
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
        (*it)->EndDialog(code);
    }
}

void HostDialog::ClearQuit()
{
    g_quitting = false;
}

bool HostDialog::IsQuitting()
{
    return g_quitting;
}

QWidget* HostDialog::OwnerFor(QWidget* owner)
{
    if (!owner) {
        owner = QApplication::activeWindow();
    }
    if (!owner && !g_running.empty()) {
        // Activation is asynchronous: the innermost running dialog is the active one.
        owner = g_running.back()->Window();
    }
    return owner;
}

bool HostDialog::CreateHostWindow(QWidget* owner)
{
    auto* window = new HostWindow(this, owner, owner ? Qt::Dialog : Qt::Window);
    QWidget* content = LoadLayout(m_layout, window);
    if (!content) {
        window->Forget();
        delete window;
        return false;
    }
    auto* box = new QVBoxLayout(window);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(content);

    const bool frameless = content->property("frameless").toBool();
    const bool fillScreen = content->property("fillScreen").toBool();
    Qt::WindowFlags flags = owner ? Qt::Dialog : Qt::Window;
    if (frameless) {
        flags |= Qt::FramelessWindowHint;
    }
    window->setWindowFlags(flags);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(content->windowTitle());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Full-screen windows stay where they are.
    window->SetMovable(frameless && !fillScreen);
    window->SetEscapeCloses(content->property("escapeCloses").toBool());

    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const WindowPlacement place =
        PlaceWindow(content->size().expandedTo(content->minimumSizeHint()), content->minimumSize(),
                    screen ? screen->availableGeometry() : QRect(), fillScreen);
    // The layout's least size must not push the window off a small screen.
    content->setMinimumSize(place.minimum);
    if (content->property("fixedSize").toBool()) {
        window->setFixedSize(place.geometry.size());
    } else {
        window->setMinimumSize(place.minimum);
        window->resize(place.geometry.size());
    }
    window->move(place.geometry.topLeft());
    if (fillScreen) {
        // Placed by hand for a display without a window manager; the state tells a window
        // manager that the window is full screen, so it neither moves it nor shows a panel over it.
        window->setWindowState(Qt::WindowFullScreen);
    }

    m_window = window;
    m_guard = std::make_shared<WindowGuard>(window);
    m_destroyedLink = QObject::connect(window, &QObject::destroyed, [this, guard = m_guard]() {
        // Destroyed behind our back (its owner went away): the run ends with -1.
        guard->Detach();
        if (m_running && !m_ended) {
            m_destroyed = true;
            if (m_loop) {
                m_loop->quit();
            }
        }
    });
    QObject::connect(qApp, &QApplication::focusChanged, window, [window](QWidget*, QWidget* now) {
        if (now && window->isAncestorOf(now)) {
            ScrollIntoView(now);
        }
    });
    ConnectButtons();
    return true;
}

void HostDialog::ConnectButtons()
{
    for (QAbstractButton* button : m_window->findChildren<QAbstractButton*>()) {
        const std::string name = button->objectName().toStdString();
        if (name.empty() || name.rfind("qt_", 0) == 0) {
            continue;
        }
        QObject::connect(button, &QAbstractButton::clicked, m_window,
                         [this, name, button]() { OnCommand(name, button->property("id").toInt()); });
    }
}

void HostDialog::ReleaseWindow()
{
    m_guard->Detach();
    if (m_window) {
        HostWindow* window = m_window.data();
        window->Forget();
        m_window.clear();
        QObject::disconnect(m_destroyedLink);
        window->hide();
        delete window;
    }
}

void HostDialog::SetFirstFocus()
{
    if (!m_window || m_window->focusWidget()) {
        return; // OnInitDialog chose
    }
    QWidget* content = m_window->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const QString name = content ? content->property("firstFocus").toString() : QString();
    if (auto* first = name.isEmpty() ? nullptr : m_window->findChild<QWidget*>(name)) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

int HostDialog::DoModal(QWidget* owner)
{
    if (g_quitting) {
        return g_quitCode;
    }
    if (m_running) {
        TLOG_ERROR("modal run of " + m_layout + " is already running");
        return 0;
    }
    m_ended = false;
    m_destroyed = false;
    m_endCode = 0;
    owner = OwnerFor(owner);
    // Declared first, so it gives the keyboard back after the window is gone.
    FocusKeeper keeper(owner);
    if (!CreateHostWindow(owner)) {
        return 0;
    }

    QEventLoop loop;
    // Every way out, an exception from OnInitDialog included, leaves nothing registered.
    struct RunScope
    {
        HostDialog& dialog;
        ~RunScope()
        {
            dialog.m_loop = nullptr;
            g_running.erase(std::remove(g_running.begin(), g_running.end(), &dialog), g_running.end());
            dialog.m_running = false;
            dialog.ReleaseWindow();
        }
    } scope{*this};
    m_running = true;
    m_loop = &loop;
    g_running.push_back(this);

    OnInitDialog();
    if (!m_ended && !m_destroyed && m_window) {
        SetFirstFocus();
        m_window->show();
        if (QGuiApplication::platformName() != "offscreen") {
            m_window->raise();
        }
        m_window->activateWindow();
        if (g_modalHook) {
            ScheduleModalHook(0);
        }
        loop.exec(QEventLoop::DialogExec);
    }
    return m_ended ? m_endCode : -1;
}

void HostDialog::ScheduleModalHook(int delayMs)
{
    QTimer::singleShot(delayMs, m_window.data(), [this]() {
        if (!m_running || m_ended || m_destroyed) {
            return;
        }
        if (g_running.empty() || g_running.back() != this) {
            // A dialog opened over this one: the hook meets it once it is on top again.
            ScheduleModalHook(5);
            return;
        }
        // A copy: the hook may replace itself while it runs.
        const ModalHook hook = g_modalHook;
        if (hook) {
            hook(*this);
        }
    });
}

void HostDialog::EndDialog(int code)
{
    if (m_ended || m_destroyed) {
        return;
    }
    m_ended = true;
    m_endCode = code;
    if (m_loop) {
        m_loop->quit();
    }
}

void HostDialog::DestroyWindow()
{
    if (!m_window || m_ended || m_destroyed) {
        return;
    }
    m_destroyed = true;
    m_guard->Detach();
    m_window->hide();
    if (m_loop) {
        m_loop->quit();
    }
}

void HostDialog::Minimize()
{
    if (m_window) {
        m_window->showMinimized();
    }
}

bool HostDialog::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    return tallyro::PostMessage(m_guard, msg, wParam, lParam);
}

bool HostDialog::ClickButton(const std::string& name)
{
    auto* button = FindChildByName<QAbstractButton>(name);
    if (!button || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

void HostDialog::RequestClose()
{
    if (m_window) {
        m_window->close();
    }
}

void HostDialog::OnCommand(const std::string& name, int id)
{
    const auto found = m_commands.find(name);
    if (found != m_commands.end()) {
        found->second();
        return;
    }
    DefaultCommand(id);
}

void HostDialog::BindCommand(const std::string& name, std::function<void()> handler)
{
    m_commands[name] = std::move(handler);
}

void HostDialog::DefaultCommand(int id)
{
    if (id == IDOK) {
        EndDialog(IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(IDCANCEL);
    }
}

} // namespace tallyro
