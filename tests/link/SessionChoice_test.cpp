// The session a registration records the examinee for, from the list and the time alone.
#include "link/SessionChoice.h"

#include <gtest/gtest.h>

namespace {

// Every time falls in the same year and month with the same day of week, so the cases differ only
// by day and clock.
tallyro::SystemTime At(int day, int hour, int minute, int second = 0)
{
    tallyro::SystemTime t{};
    t.wYear = 2024;
    t.wMonth = 6;
    t.wDayOfWeek = 1;
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
}

// Every session begins at midnight on day 1, before every `now` in the cases, so only the end time
// and the list position decide the choice.
KsccRecord Session(int kscc, const tallyro::SystemTime& end)
{
    KsccRecord r;
    r.kscc = kscc;
    r.tmBegin = At(1, 0, 0);
    r.tmEnd = end;
    return r;
}

} // namespace

TEST(SessionChoice, FirstSessionInListOrderThatHasNotEnded)
{
    const KsccList morningThenNoon = {Session(1, At(10, 10, 0)), Session(2, At(10, 12, 0))};
    const KsccList noonThenMorning = {Session(1, At(10, 12, 0)), Session(2, At(10, 10, 0))};
    // A session whose end equals `now` to the second is still chosen, and one second later it is
    // passed over. No session counts once its end is on an earlier day.
    const struct
    {
        const char* name;
        KsccList sessions;
        tallyro::SystemTime now;
        int expected; // 0: none
    } cases[] = {
        {"between the two", morningThenNoon, At(10, 11, 0), 2},
        {"after both", morningThenNoon, At(10, 12, 30), 0},
        {"before both", morningThenNoon, At(10, 9, 0), 1},
        {"list order wins over end order", noonThenMorning, At(10, 9, 0), 1},
        {"ending in this very second", morningThenNoon, At(10, 10, 0), 1},
        {"one second after the end", morningThenNoon, At(10, 10, 0, 1), 2},
        {"a day later", morningThenNoon, At(11, 9, 0), 0},
        {"empty list", {}, At(10, 9, 0), 0},
    };
    for (const auto& c : cases) {
        const KsccRecord* chosen = tallyro::ChooseSession(c.sessions, c.now);
        EXPECT_EQ(chosen ? chosen->kscc : 0, c.expected) << c.name;
        if (chosen) {
            // The returned pointer must point into the list that was passed in. Only the lower
            // bound of the list is checked.
            EXPECT_GE(chosen, c.sessions.data()) << c.name; // a record of the list itself
        }
    }
}
