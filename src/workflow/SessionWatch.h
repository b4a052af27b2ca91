// What the end screen waits for: the next examination session opening, or the last one over.
// One sample a second; the clock and the sessions come from the caller so they can be tested.
#pragma once

#include "core/SysTime.h"
#include "examdata/QuestionRecord.h"

#include <cstdint>
#include <memory>

namespace tallyro {

struct SessionSample
{
    // A session begins within xsloginbefore minutes or began less than tqjjsj minutes ago.
    bool nextOpens = false;
    // Ten minutes have passed since a session's end (once per session, however the samples fall).
    bool waitNext = false;
    // The session that ends last has ended.
    bool allEnded = false;
};

class CSessionWatch
{
public:
    static constexpr int32_t kWaitNextSeconds = 600;

    // `sessions` in any order; an empty or missing list never ends.
    explicit CSessionWatch(std::shared_ptr<const KsccList> sessions);

    SessionSample Sample(const SystemTime& now, int32_t xsloginbefore, int32_t tqjjsj);

private:
    std::shared_ptr<const KsccList> m_sessions;
    const KsccRecord* m_pLastEnding = nullptr;
    bool m_bHasPrevious = false;
    SystemTime m_previous;
};

} // namespace tallyro
