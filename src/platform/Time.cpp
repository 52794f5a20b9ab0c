/*
 * Turns calendar dates and system moments into a day number counted from 1 January 1970 plus the
 * seconds since midnight, and turns that pair back into a date or formatted text. CivilFromDays
 * and DaysFromCivil are inverses and carry the Gregorian arithmetic for the rest. A CTime keeps
 * only the day and the seconds, so the getters and Format work the year, month and day out again
 * on each call.
 */
#include "platform/Time.h"

#include "platform/Text.h"

#include <climits>

namespace orvelle {

namespace {

// Sunday stands first because Format computes weekdays with Sunday as 0.
constexpr std::string_view kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

struct Civil {
    std::int64_t year;
    unsigned month; // 1 to 12
    unsigned day;   // 1 to 31
};

// Howard Hinnant's civil-from-days, on 64-bit values.
Civil CivilFromDays(std::int64_t z) noexcept {
    // Moves day 0 to 1 March of year 0, so that the leap day ends a year. Day 0 becomes 719468:
    // era 4, day 135080 of it, year 369, day 306 of that year, which is 1 January 1970.
    z += 719468;
    // Division truncates toward zero; the offset makes it round down for negative days, which
    // keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing. The final term matters on the last day of an era:
    // 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, each five months have 153 days; mp counts months from March as 0.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end the March-based year, so their calendar year is one higher.
    return {y + (m <= 2), m, d};
}

void AppendTwoDigits(std::string& out, unsigned value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

} // namespace

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<CTime> CTime::FromDate(int year, int month, int day) noexcept {
    // Carry whole years out of the month, as mktime does, then count days.
    std::int64_t y = year;
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    // Rounds down for months before January: month 0 gives m0 = -1, hence one year back and m0 =
    // 11, December.
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12;
    // The day is added after the conversion, so it may be zero, negative or past the month's end:
    // day 0 of March is the last day of February.
    return FromDayNumber(DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) +
                         static_cast<std::int64_t>(day) - 1);
}

std::optional<CTime> CTime::FromDayNumber(std::int64_t number) noexcept {
    // 2^50 days lie far beyond the last year an int holds, and well within
    // what the civil arithmetic can add to.
    if (number < 0 || number > (std::int64_t{1} << 50))
        return std::nullopt;
    // mktime keeps the year less 1900 in an int: later dates cannot be
    // represented either.
    if (CivilFromDays(number).year - 1900 > static_cast<std::int64_t>(INT_MAX))
        return std::nullopt;
    return CTime(number, 0);
}

// Splits the moment in local time. The result skips FromDayNumber's range check, so the day can be
// negative: moment 0 west of Greenwich falls on day -1.
CTime CTime::FromTimeT(std::time_t moment) noexcept {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    const std::int64_t number = DaysFromCivil(static_cast<std::int64_t>(local.tm_year) + 1900,
                                              static_cast<unsigned>(local.tm_mon + 1),
                                              static_cast<unsigned>(local.tm_mday));
    return CTime(number, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

std::int64_t CTime::GetYear() const noexcept {
    return CivilFromDays(m_day).year;
}

int CTime::GetMonth() const noexcept {
    return static_cast<int>(CivilFromDays(m_day).month);
}

int CTime::GetDay() const noexcept {
    return static_cast<int>(CivilFromDays(m_day).day);
}

void CTime::Format(std::string& out, std::string_view format) const {
    const Civil date = CivilFromDays(m_day);
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' that ends the format has no letter after it and is copied as it stands.
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        switch (format[++i]) {
        // Adding 7 keeps the remainder from going negative: day -1 gives (-1 + 7 + 4) % 7 = 3,
        // Wednesday.
        case 'A': {
            // 1 January 1970 was a Thursday.
            const std::int64_t weekday = ((m_day % 7) + 7 + 4) % 7;
            out.append(kWeekdays[weekday]);
            break;
        }
        case 'B':
            out.append(kMonths[date.month - 1]);
            break;
        case 'd':
            AppendTwoDigits(out, date.day);
            break;
        case 'Y':
            AppendSigned(out, date.year);
            break;
        case 'm':
            AppendTwoDigits(out, date.month);
            break;
        case 'H':
            AppendTwoDigits(out, static_cast<unsigned>(m_seconds / 3600));
            break;
        case 'M':
            AppendTwoDigits(out, static_cast<unsigned>(m_seconds / 60 % 60));
            break;
        case 'S':
            AppendTwoDigits(out, static_cast<unsigned>(m_seconds % 60));
            break;
        // 3725 seconds give 01:02:05.
        case 'X':
            AppendTwoDigits(out, static_cast<unsigned>(m_seconds / 3600));
            out.push_back(':');
            AppendTwoDigits(out, static_cast<unsigned>(m_seconds / 60 % 60));
            out.push_back(':');
            AppendTwoDigits(out, static_cast<unsigned>(m_seconds % 60));
            break;
        case '%':
            out.push_back('%');
            break;
        default:
            out.push_back('%');
            out.push_back(format[i]);
            break;
        }
    }
}

} // namespace orvelle
