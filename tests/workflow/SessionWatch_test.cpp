// The end screen's wait for the next session, with the clock and the sessions given.
#include "workflow/SessionWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tallyro;

namespace {

SystemTime At(const wchar_t* text)
{
    SystemTime st;
    EXPECT_TRUE(ParseDateTime(text, st)) << text;
    return st;
}

std::shared_ptr<const KsccList> Sessions(std::vector<std::pair<const wchar_t*, const wchar_t*>> rows)
{
    auto list = std::make_shared<KsccList>();
    int number = 0;
    for (const auto& [begin, end] : rows) {
        KsccRecord record;
        record.kscc = ++number;
        record.begintime = begin;
        record.endtime = end;
        record.tmBegin = At(begin);
        record.tmEnd = At(end);
        list->push_back(record);
    }
    return list;
}

// xsloginbefore 15 and tqjjsj 30 minutes, as make-exam writes them.
SessionSample SampleAt(const std::shared_ptr<const KsccList>& sessions, const wchar_t* now)
{
    CSessionWatch watch(sessions);
    return watch.Sample(At(now), 15, 30);
}

TEST(SessionWatchTest, NextSessionOpensWithinTheLogInWindowOrShortlyAfterItsBegin)
{
    const auto sessions = Sessions(
        {{L"2026-03-02 08:00:00", L"2026-03-02 09:30:00"}, {L"2026-03-02 10:00:00", L"2026-03-02 11:30:00"}});
    struct Case
    {
        const wchar_t* now;
        bool opens;
    };
    const Case cases[] = {
        {L"2026-03-02 09:44:59", false}, // 15 min 1 s before
        {L"2026-03-02 09:45:00", true},  // exactly xsloginbefore before
        {L"2026-03-02 10:00:00", true},  // at the begin
        {L"2026-03-02 10:29:59", true},  // less than tqjjsj after
        {L"2026-03-02 10:30:00", false}, // tqjjsj after: too late
    };
    for (const Case& c : cases) {
        const SessionSample sample = SampleAt(sessions, c.now);
        EXPECT_EQ(sample.nextOpens, c.opens) << c.now;
        EXPECT_FALSE(sample.allEnded) << c.now;
    }
}

TEST(SessionWatchTest, TheSessionThatEndsLastDecidesTheEndOfTheDay)
{
    // Not sorted: the last row is a past session while a later one is still to come.
    const auto sessions = Sessions(
        {{L"2026-03-02 14:00:00", L"2026-03-02 15:30:00"}, {L"2026-03-02 08:00:00", L"2026-03-02 09:30:00"}});
    EXPECT_FALSE(SampleAt(sessions, L"2026-03-02 11:00:00").allEnded);
    EXPECT_FALSE(SampleAt(sessions, L"2026-03-02 15:30:00").allEnded);
    EXPECT_TRUE(SampleAt(sessions, L"2026-03-02 15:30:01").allEnded);
    // No sessions at all: nothing ever ends the wait.
    EXPECT_FALSE(SampleAt(std::make_shared<KsccList>(), L"2026-03-02 15:30:01").allEnded);
    EXPECT_FALSE(SampleAt(nullptr, L"2026-03-02 15:30:01").allEnded);
}

TEST(SessionWatchTest, TenMinutesAfterAnEndFiresOnceEvenWhenThatSecondIsSkipped)
{
    const auto sessions = Sessions(
        {{L"2026-03-02 08:00:00", L"2026-03-02 09:30:00"}, {L"2026-03-02 14:00:00", L"2026-03-02 15:30:00"}});
    struct Run
    {
        std::vector<const wchar_t*> samples;
        std::vector<bool> fired;
    };
    const Run runs[] = {
        // A busy second skips 09:40:00.
        {{L"2026-03-02 09:39:58", L"2026-03-02 09:39:59", L"2026-03-02 09:40:01", L"2026-03-02 09:40:02"},
         {false, false, true, false}},
        // The sample on the mark fires, and only once.
        {{L"2026-03-02 09:39:59", L"2026-03-02 09:40:00", L"2026-03-02 09:40:01"}, {false, true, false}},
        // A first sample on the mark counts; one long after it does not.
        {{L"2026-03-02 09:40:00", L"2026-03-02 09:40:01"}, {true, false}},
        {{L"2026-03-02 11:00:00", L"2026-03-02 11:00:01"}, {false, false}},
    };
    for (const Run& run : runs) {
        CSessionWatch watch(sessions);
        for (size_t i = 0; i < run.samples.size(); ++i) {
            const SessionSample sample = watch.Sample(At(run.samples[i]), 15, 30);
            EXPECT_EQ(sample.waitNext, run.fired[i]) << run.samples[i];
            EXPECT_FALSE(sample.allEnded);
            EXPECT_FALSE(sample.nextOpens);
        }
    }
}

} // namespace
