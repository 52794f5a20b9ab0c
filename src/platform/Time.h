// Calendar date points at local midnight, and the present local time.
//
// A date point is built from a year, a month (1 to 12) and a day of the month
// and normalised the way mktime normalises them: day 31 of April is 1 May,
// month 0 is December of the year before. Points are compared by their
// calendar day, which orders them exactly as their local-midnight time values
// would. Dates before 1 January 1970 cannot be represented.
//
// Formatting knows the strftime conversions the report uses (%A %B %d %Y %X)
// and always writes English names, whatever the process locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// A calendar day as days since 1 January 1970 (the local date a line's date
// fields make), or kUnknownDay for lines whose date cannot be represented.
constexpr std::int64_t kUnknownDay = std::numeric_limits<std::int64_t>::min();

class CTime {
public:
    // Local midnight of the given date, or nothing when not representable.
    static std::optional<CTime> FromDate(int year, int month, int day) noexcept;
    // Local midnight of the day `number` days after 1 January 1970, or
    // nothing when not representable, as FromDate has it.
    static std::optional<CTime> FromDayNumber(std::int64_t number) noexcept;
    // The local date and time of `moment`.
    static CTime FromTimeT(std::time_t moment) noexcept;

    // Days since 1 January 1970.
    std::int64_t GetDayNumber() const noexcept { return m_day; }
    std::int64_t GetYear() const noexcept;
    int GetMonth() const noexcept; // 1 to 12
    int GetDay() const noexcept;   // 1 to 31

    // Appends the formatted time: %A weekday, %B month, %d two-digit day,
    // %m two-digit month, %Y year, %X HH:MM:SS (%H, %M, %S its parts), %% a
    // percent sign; everything else as it stands.
    void Format(std::string& out, std::string_view format) const;

    friend auto operator<=>(const CTime&, const CTime&) = default;

private:
    CTime(std::int64_t day, int secondsOfDay) noexcept : m_day(day), m_seconds(secondsOfDay) {}

    std::int64_t m_day;
    int m_seconds; // seconds since local midnight
};

// Days since 1 January 1970 of the proleptic Gregorian date, any values.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) noexcept;

} // namespace orvelle
