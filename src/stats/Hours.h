// Traffic by the hour of the day and by weekday and hour: fixed tables of a
// site, counted from the time of day that follows a line's date.
#pragma once

#include "platform/Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelle {

// The seconds since midnight of a line's time of day, or -1 when it has none:
// eight characters "hh:mm:ss" that begin 14 characters after the line's first
// "] " (the blank after the date and the time's first digit), hours 0 to 23,
// minutes and seconds 0 to 59.
inline int TimeOfDayOf(std::string_view line) noexcept {
    const std::size_t anchor = line.find("] ");
    if (anchor == std::string_view::npos || line.size() < anchor + 22)
        return -1;
    const char* t = line.data() + anchor + 14;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(t[0]) || !digit(t[1]) || t[2] != ':' || !digit(t[3]) || !digit(t[4]) ||
        t[5] != ':' || !digit(t[6]) || !digit(t[7]))
        return -1;
    const int hours = (t[0] - '0') * 10 + (t[1] - '0');
    const int minutes = (t[3] - '0') * 10 + (t[4] - '0');
    const int seconds = (t[6] - '0') * 10 + (t[7] - '0');
    if (hours > 23 || minutes > 59 || seconds > 59)
        return -1;
    return hours * 3600 + minutes * 60 + seconds;
}

// The weekday of a day number (days since 1 January 1970, a Thursday), Monday
// 0 to Sunday 6; -1 for kUnknownDay.
inline int WeekdayOf(std::int64_t day) noexcept {
    if (day == kUnknownDay)
        return -1;
    return static_cast<int>(((day + 3) % 7 + 7) % 7);
}

// What one site did in one hour (of every day, or of one weekday).
struct CHourStats {
    double m_kbDownloaded = 0.0;
    double m_kbUploaded = 0.0;
    std::uint32_t m_downloads = 0;
    std::uint32_t m_uploads = 0;
    std::uint32_t m_connections = 0; // opened

    bool IsEmpty() const noexcept {
        return m_downloads == 0 && m_uploads == 0 && m_connections == 0;
    }
    void Add(const CHourStats& other) noexcept {
        m_kbDownloaded += other.m_kbDownloaded;
        m_kbUploaded += other.m_kbUploaded;
        m_downloads += other.m_downloads;
        m_uploads += other.m_uploads;
        m_connections += other.m_connections;
    }
};

// A site's hours: each hour of the day over all days, and each hour of each
// weekday. A line counts in the hour of its own time of day, on the weekday of
// its own date; a line without a time of day counts in no hour, one without
// a date in no weekday.
struct CSiteHours {
    static constexpr int kHours = 24;
    static constexpr int kWeekdays = 7;
    std::array<CHourStats, kHours> m_byHour{};
    std::array<std::array<CHourStats, kHours>, kWeekdays> m_byWeekday{}; // Monday first

    // Counts `add` into the hour of `timeOfDay` (TimeOfDayOf) and the weekday
    // of `day`.
    template <class Add> void Count(int timeOfDay, std::int64_t day, Add add) {
        if (timeOfDay < 0)
            return;
        const int hour = timeOfDay / 3600;
        add(m_byHour[hour]);
        if (const int weekday = WeekdayOf(day); weekday >= 0)
            add(m_byWeekday[weekday][hour]);
    }
    void Add(const CSiteHours& other) noexcept {
        for (int h = 0; h < kHours; ++h) {
            m_byHour[h].Add(other.m_byHour[h]);
            for (int w = 0; w < kWeekdays; ++w)
                m_byWeekday[w][h].Add(other.m_byWeekday[w][h]);
        }
    }
};

} // namespace orvelle
