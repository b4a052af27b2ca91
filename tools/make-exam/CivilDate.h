// Calendar dates without time zones: parsing "YYYY-MM-DD", stepping by days, formatting.
#pragma once

#include <optional>
#include <string>

namespace tallyro {

struct CivilDate
{
    int year = 1970;
    int month = 1;
    int day = 1;
};

std::optional<CivilDate> ParseCivilDate(const std::string& text);
CivilDate TodayLocal();
CivilDate AddDays(const CivilDate& date, int days);
// "YYYY-MM-DD"
std::string FormatCivilDate(const CivilDate& date);

} // namespace tallyro
