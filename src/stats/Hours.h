// Traffic by the hour of the day and by weekday and hour: fixed tables of a
// site, counted from the time of day that follows a line's date.
#pragma once

#include "logline/LineTimes.h"
#include "platform/Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelle {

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
        if (timeOfDay >= 0)
            CountAt(timeOfDay, WeekdayOf(day), add);
    }
    // The same with the weekday already worked out; `timeOfDay` is not -1.
    template <class Add> void CountAt(int timeOfDay, int weekday, Add add) {
        const int hour = timeOfDay / 3600;
        add(m_byHour[hour]);
        if (weekday >= 0)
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
