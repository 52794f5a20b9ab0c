// Traffic per calendar day: the figures of one site on one day, and the days
// of a run, numbered in the order the run first meets them.
#pragma once

#include "platform/Time.h"

#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

namespace orvelle {

// What one site did on one day.
struct CDayStats {
    double m_kbDownloaded = 0.0;
    double m_kbUploaded = 0.0;
    std::uint32_t m_downloads = 0;
    std::uint32_t m_uploads = 0;
    std::uint32_t m_visitors = 0;  // not anonymous
    std::uint32_t m_anonymous = 0; // anonymous, or closed before logging in

    bool IsEmpty() const noexcept {
        return m_downloads == 0 && m_uploads == 0 && m_visitors == 0 && m_anonymous == 0;
    }
    void Add(const CDayStats& other) noexcept {
        m_kbDownloaded += other.m_kbDownloaded;
        m_kbUploaded += other.m_kbUploaded;
        m_downloads += other.m_downloads;
        m_uploads += other.m_uploads;
        m_visitors += other.m_visitors;
        m_anonymous += other.m_anonymous;
    }
};

// The days of one site, by the index that the run's CDayTable gave them: only
// the days the site has, in the order of their indices, so that a site costs
// memory in proportion to its own days whatever the run's span.
class CSiteDays {
public:
    struct CEntry {
        CDayStats figures;
        std::uint32_t index;
    };

    // The figures of day `index`, which the site gets when it has none yet.
    // A site's lines come day after day: the day of its last entry is met
    // first, a newer one is added at the end, and only an older one is
    // looked for.
    CDayStats& At(std::uint32_t index) {
        if (index == m_lastIndex) [[likely]]
            return m_entries.back().figures;
        return Place(index);
    }
    // The figures of day `index`; none when the site has none that day.
    const CDayStats* Find(std::uint32_t index) const noexcept;
    // Every day the site has, in the order of the indices.
    std::span<const CEntry> Entries() const noexcept { return m_entries; }
    // Adds the figures of `other`, whose indices come from the same CDayTable.
    void Merge(const CSiteDays& other);

private:
    CDayStats& Place(std::uint32_t index);

    std::vector<CEntry> m_entries; // by index, each index once
    // The index of the last entry; of none, one that CDayTable never gives.
    std::uint32_t m_lastIndex = std::numeric_limits<std::uint32_t>::max();
};

// The days a run met, each with a small index of its own.
class CDayTable {
public:
    // The index of `day`, which is given one when it has none yet.
    std::uint32_t IndexOf(std::int64_t day);
    std::size_t GetCount() const noexcept { return m_days.size(); }
    std::int64_t GetDay(std::uint32_t index) const noexcept { return m_days[index]; }
    // The weekday of the day of `index` (WeekdayOf), worked out once per day.
    int GetWeekday(std::uint32_t index) const noexcept { return m_weekdays[index]; }
    // Every index in the order of the days' dates, the unknown day last.
    std::vector<std::uint32_t> InDateOrder() const;
    // The day of `index` is the `rank[index]`-th in InDateOrder.
    std::vector<std::uint32_t> DateRanks() const;
    void Clear() noexcept;

private:
    std::vector<std::int64_t> m_days;
    std::vector<std::int8_t> m_weekdays; // by index, as m_days
    std::unordered_map<std::int64_t, std::uint32_t> m_indices;
};

// The days of `site` in date order, by the ranks of CDayTable::DateRanks.
std::vector<const CSiteDays::CEntry*> InDateOrder(const CSiteDays& site,
                                                  const std::vector<std::uint32_t>& ranks);

} // namespace orvelle
