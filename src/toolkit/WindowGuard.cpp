/*
 * Keeps a mutex-guarded pointer to a Qt object so that other threads can queue events to it.
 * Detach clears the pointer, and from then on Post and PostCall return false. Each of the two
 * custom event types is registered with Qt once, on first use. The free functions return false for
 * an empty WindowRef before they touch the guard.
 */
#include "toolkit/WindowGuard.h"

#include "toolkit/UserMessageEvent.h"

#include <QCoreApplication>

namespace tallyro {

QEvent::Type UserMessageEvent::EventType()
{
    // The function-local static is initialised once, in a thread-safe way, so every
    // UserMessageEvent shares one registered type id.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type CallEvent::EventType()
{
    // This is a separate registration, so call events and message events never share a type id.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowGuard::WindowGuard(QObject* window) : m_window(window) {}

bool WindowGuard::IsAlive() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The answer can be stale as soon as the lock is released, which is why Post and PostCall
    // check the pointer again under the same lock.
    return m_window != nullptr;
}

bool WindowGuard::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // Holding the lock while posting keeps Detach (and with it the window's destruction)
    // waiting until the event is queued; Qt drops queued events of a destroyed object.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_window) {
        return false;
    }
    QCoreApplication::postEvent(m_window, new UserMessageEvent(msg, wParam, lParam));
    return true;
}

bool WindowGuard::PostCall(std::function<void()> call)
{
    // The lock is held through postEvent for the same reason as in Post.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_window) {
        return false;
    }
    QCoreApplication::postEvent(m_window, new CallEvent(std::move(call)));
    return true;
}

void WindowGuard::Detach()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // After this returns, no post can reach the window, because every post checks this pointer
    // under the same lock.
    m_window = nullptr;
}

bool IsWindow(const WindowRef& window)
{
    // The empty-reference test short-circuits, so a null WindowRef is never dereferenced.
    return window && window->IsAlive();
}

bool PostMessage(const WindowRef& window, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    return window && window->Post(msg, wParam, lParam);
}

bool PostCall(const WindowRef& window, std::function<void()> call)
{
    return window && window->PostCall(std::move(call));
}

} // namespace tallyro
