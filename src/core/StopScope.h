// A stop request that long work on a thread can look at: while a scope lives on a thread,
// StopRequested() on that thread asks the scope's predicate. An owner that shuts down uses it
// to cut a transfer short that its handler thread is running.
#pragma once

#include <functional>

namespace tallyro {

class StopScope
{
public:
    explicit StopScope(std::function<bool()> stopRequested);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::function<bool()> m_stopRequested;
    const std::function<bool()>* m_outer;
};

// Whether a scope on the calling thread (the innermost) asks to stop; false without one.
bool StopRequested();

} // namespace tallyro
