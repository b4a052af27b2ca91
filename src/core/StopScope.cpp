/*
 * Keeps a per-thread chain of stop predicates: each scope hides the one before it and puts it back
 * when destroyed, so scopes must nest.
 */
#include "core/StopScope.h"

namespace tallyro {
namespace {
thread_local const std::function<bool()>* t_stopRequested = nullptr;
} // namespace

StopScope::StopScope(std::function<bool()> stopRequested)
    : m_stopRequested(std::move(stopRequested)), m_outer(t_stopRequested)
{
    t_stopRequested = &m_stopRequested;
}

StopScope::~StopScope()
{
    t_stopRequested = m_outer;
}

bool StopRequested()
{
    return t_stopRequested != nullptr && *t_stopRequested && (*t_stopRequested)();
}

} // namespace tallyro
