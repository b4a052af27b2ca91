// A dialog window made the companion of its owner: on top of every other window at a fixed
// place and size, the owner's whole window hidden while it runs, buttons that take the
// keyboard focus on a click (the office window next to it has it otherwise), and keys of its
// own wherever the focus is inside it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <map>

namespace tallyro {

class CompanionWindow : public QObject
{
public:
    CompanionWindow() = default;
    ~CompanionWindow() override;
    CompanionWindow(const CompanionWindow&) = delete;
    CompanionWindow& operator=(const CompanionWindow&) = delete;

    // Once the dialog's window exists and before it is shown: topmost, at `geometry` (outer
    // top-left, size), and the owner's window hidden.
    void Attach(QWidget* window, const QRect& geometry);
    // A key (Qt::Key_PageUp...) without modifiers runs `handler` while the focus is in the window;
    // held keys do not repeat it.
    void BindKey(int key, std::function<void()> handler);
    // Brings the window back over a window another program has just shown, without taking the
    // focus from it.
    void Raise();
    // Shows the owner's window again as it was (also done on destruction).
    void RestoreOwner();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    Qt::WindowStates m_ownerState;
    bool m_ownerHidden = false;
    std::map<int, std::function<void()>> m_keys;
};

// The size of the primary screen (GetSystemMetrics SM_CXSCREEN, SM_CYSCREEN).
QSize PrimaryScreenSize();

} // namespace tallyro
