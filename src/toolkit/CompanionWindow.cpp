/*
 * Makes one dialog window a topmost companion of its owner. Attach fixes the window's place and
 * size, hides the owner's top-level window and installs this object as an application-wide event
 * filter. That way, keys bound with BindKey are caught wherever the focus sits in the window.
 * RestoreOwner, also run by the destructor, shows the owner again.
 */
#include "toolkit/CompanionWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace tallyro {

CompanionWindow::~CompanionWindow()
{
    RestoreOwner();
}

void CompanionWindow::Attach(QWidget* window, const QRect& geometry)
{
    // A null window is ignored, and only the first Attach of an object counts.
    if (!window || m_window) {
        return;
    }
    m_window = window;
    window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    window->setFixedSize(geometry.size());
    window->move(geometry.topLeft());

    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        button->setFocusPolicy(Qt::StrongFocus);
        // A click while the office has the keyboard brings the keys back here.
        connect(button, &QAbstractButton::pressed, this, [this, button]() {
            if (m_window) {
                m_window->activateWindow();
            }
            button->setFocus(Qt::MouseFocusReason);
        });
    }
    qApp->installEventFilter(this);

    // The owner is hidden only while it is showing, so otherwise RestoreOwner has nothing to undo.
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        m_owner = owner;
        m_ownerState = owner->windowState();
        m_ownerHidden = true;
        owner->hide();
    }
}

void CompanionWindow::BindKey(int key, std::function<void()> handler)
{
    m_keys[key] = std::move(handler);
}

void CompanionWindow::Raise()
{
    if (m_window && m_window->isVisible() && QGuiApplication::platformName() != "offscreen") {
        m_window->raise();
    }
}

void CompanionWindow::RestoreOwner()
{
    if (!m_ownerHidden) {
        return;
    }
    // Cleared first, so later calls and the destructor do nothing.
    m_ownerHidden = false;
    if (m_owner) {
        m_owner->setWindowState(m_ownerState);
        m_owner->show();
        m_owner->activateWindow(); // without a window manager nobody else gives it the keyboard back
    }
}

bool CompanionWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // ShortcutOverride is taken too, so an application shortcut on the same key cannot claim it
    // first.
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !m_window ||
        !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != m_window) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const auto found = m_keys.find(key->key());
    if (found == m_keys.end() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    // Ours before any control's own use of the key (a text view pages with PageDown).
    key->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        // A copy: a handler that rebinds its own key would otherwise destroy itself while it runs.
        const std::function<void()> handler = found->second;
        handler();
    }
    return true;
}

QSize PrimaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, a size of 1024 by 768 is assumed.
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

} // namespace tallyro
