// Traffic per calendar day: the figures of one site on one day, and the days
// of a run, numbered in the order the run first meets them.
#pragma once

#include "platform/Time.h"

#include <cstdint>
#include <limits>
#include <memory>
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

// The days of one site, by the index that the run's CDayTable gave them.
class CSiteDays {
public:
    // One compare with a count at hand: this is on the way of every transfer.
    CDayStats& At(std::uint32_t index) {
        if (index >= m_size) [[unlikely]]
            Grow(index);
        return m_days[index];
    }
    // The figures of day `index`; none when the site has none that day.
    const CDayStats* Find(std::uint32_t index) const noexcept {
        return index < m_size && !m_days[index].IsEmpty() ? &m_days[index] : nullptr;
    }

private:
    // Makes room up to `index` and beyond, out of the way of the counting.
    void Grow(std::uint32_t index);

    std::unique_ptr<CDayStats[]> m_days;
    std::uint32_t m_size = 0; // days in m_days
};

// The days a run met, each with a small index of its own.
class CDayTable {
public:
    // The index of `day`, which is given one when it has none yet.
    std::uint32_t IndexOf(std::int64_t day);
    std::size_t GetCount() const noexcept { return m_days.size(); }
    std::int64_t GetDay(std::uint32_t index) const noexcept { return m_days[index]; }
    // Every index in the order of the days' dates, the unknown day last.
    std::vector<std::uint32_t> InDateOrder() const;
    void Clear() noexcept;

private:
    std::vector<std::int64_t> m_days;
    std::unordered_map<std::int64_t, std::uint32_t> m_indices;
};

} // namespace orvelle
