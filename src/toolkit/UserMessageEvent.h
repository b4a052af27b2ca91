// The Qt event that carries a private window message to a dialog window.
#pragma once

#include <QEvent>
#include <cstdint>
#include <functional>
#include <utility>

namespace tallyro {

class UserMessageEvent : public QEvent
{
public:
    UserMessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(EventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam)
    {
    }

    static QEvent::Type EventType();

    uint32_t Message() const { return m_msg; }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }

private:
    uint32_t m_msg;
    uintptr_t m_wParam;
    intptr_t m_lParam;
};

// A piece of work a worker thread hands to the window's thread (texts, visibility).
class CallEvent : public QEvent
{
public:
    explicit CallEvent(std::function<void()> call) : QEvent(EventType()), m_call(std::move(call)) {}

    static QEvent::Type EventType();
    void Run() const
    {
        if (m_call) {
            m_call();
        }
    }

private:
    std::function<void()> m_call;
};

} // namespace tallyro
