/*
 * Converts between proleptic Gregorian dates and a count of days from 1970-01-01. The round trip
 * through that count validates parsed dates and steps dates by whole days. ParseCivilDate, AddDays
 * and FormatCivilDate work on plain CivilDate values with no time zone; only TodayLocal reads the
 * clock, in the process's local time.
 */
#include "CivilDate.h"

#include <cstdio>
#include <ctime>

namespace tallyro {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(int y, int m, int d)
{
    // Years start in March here, so January and February count to the previous year and the leap
    // day is the last day of the year. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy
    // 306, doe 135080, and 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil on the same March-based 400-year eras; the month <= 2 term moves
// January and February back into their calendar year.
CivilDate CivilFromDays(long z)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    CivilDate date;
    date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2));
    return date;
}

} // namespace

std::optional<CivilDate> ParseCivilDate(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    CivilDate date;
    date.year = std::stoi(text.substr(0, 4));
    date.month = std::stoi(text.substr(5, 2));
    date.day = std::stoi(text.substr(8, 2));
    // The digit checks already cap the year at 9999; years before 1601 are refused here.
    if (date.year < 1601 || date.month < 1 || date.month > 12 || date.day < 1) {
        return std::nullopt;
    }
    // A day past the month's end would normalise into the next month: refuse it.
    const CivilDate check = CivilFromDays(DaysFromCivil(date.year, date.month, date.day));
    // For 2023-02-30 the round trip yields March 2, so the month differs and the text is refused.
    if (check.month != date.month || check.day != date.day) {
        return std::nullopt;
    }
    return date;
}

CivilDate TodayLocal()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

CivilDate AddDays(const CivilDate& date, int days)
{
    return CivilFromDays(DaysFromCivil(date.year, date.month, date.day) + days);
}

std::string FormatCivilDate(const CivilDate& date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

} // namespace tallyro
