#include "workflow/SessionWatch.h"

namespace tallyro {

CSessionWatch::CSessionWatch(std::shared_ptr<const KsccList> sessions) : m_sessions(std::move(sessions))
{
    if (!m_sessions) {
        return;
    }
    // The list is not sorted and its last row may be a past session.
    for (const KsccRecord& session : *m_sessions) {
        if (!m_pLastEnding || DiffSeconds(m_pLastEnding->tmEnd, session.tmEnd) > 0) {
            m_pLastEnding = &session;
        }
    }
}

SessionSample CSessionWatch::Sample(const SystemTime& now, int32_t xsloginbefore, int32_t tqjjsj)
{
    SessionSample sample;
    if (!m_sessions) {
        return sample;
    }
    const int64_t loginWindow = int64_t{xsloginbefore} * 60;
    const int64_t lateWindow = int64_t{tqjjsj} * 60;
    for (const KsccRecord& session : *m_sessions) {
        const int64_t untilBegin = DiffSeconds(now, session.tmBegin);
        const int64_t sinceBegin = -untilBegin;
        if ((untilBegin >= 0 && untilBegin <= loginWindow) || (sinceBegin > 0 && sinceBegin < lateWindow)) {
            sample.nextOpens = true;
            break;
        }
        // Crossing the ten-minute mark counts, not only a sample that lands on it; the first
        // sample stands for the second before it.
        const int64_t sinceEnd = DiffSeconds(session.tmEnd, now);
        const int64_t before = m_bHasPrevious ? DiffSeconds(session.tmEnd, m_previous) : sinceEnd - 1;
        if (before < kWaitNextSeconds && sinceEnd >= kWaitNextSeconds) {
            sample.waitNext = true;
        }
    }
    if (!sample.nextOpens && m_pLastEnding) {
        sample.allEnded = DiffSeconds(m_pLastEnding->tmEnd, now) > 0;
    }
    m_previous = now;
    m_bHasPrevious = true;
    return sample;
}

} // namespace tallyro
