// A thread-safe handle on a dialog window. Worker threads keep one to test whether the window
// still exists and to post private messages to it; once the window is gone every post is
// dropped. The main thread detaches the guard before it destroys the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace tallyro {

class WindowGuard
{
public:
    explicit WindowGuard(QObject* window);
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;

    bool IsAlive() const;
    // Queues the message for the window's thread; false when the window is gone.
    bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // Queues `call` to run on the window's thread while the window exists; false when it is gone.
    bool PostCall(std::function<void()> call);
    // Called on the window's thread before the window is destroyed.
    void Detach();

private:
    mutable std::mutex m_lock;
    QObject* m_window;
};

using WindowRef = std::shared_ptr<WindowGuard>;

// IsWindow and PostMessageW of the workflow; both are safe from any thread and accept an
// empty reference.
bool IsWindow(const WindowRef& window);
bool PostMessage(const WindowRef& window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// How a worker thread changes its dialog's controls: the call runs on the dialog's thread, or
// not at all once the window is gone.
bool PostCall(const WindowRef& window, std::function<void()> call);

} // namespace tallyro
