// The sessions of a site: how long its connections stayed open, and how many
// were open at once.
#pragma once

#include "platform/Time.h"
#include "stats/HashTable.h"
#include "stats/Median.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvelle {

// A moment of the log's own clock: the seconds since 1 January 1970, 00:00,
// of a line's date and time of day as the line writes them (no time zone is
// applied), or kUnknownMoment for a line without a time of day (TimeOfDayOf)
// or whose date cannot be represented.
constexpr std::int64_t kUnknownMoment = std::numeric_limits<std::int64_t>::min();

inline std::int64_t MomentOf(std::int64_t day, int timeOfDay) noexcept {
    if (day == kUnknownDay || timeOfDay < 0)
        return kUnknownMoment;
    return day * 86400 + timeOfDay;
}

// The moments at which the open connections began, by connection number:
// an open-addressing table of a connection's number and moment, which comes
// and goes with the connection without a call to the allocator.
class CSessionStarts {
public:
    // The start of connection `number`, in place of any kept before.
    void Set(std::int32_t number, std::int64_t moment) {
        CSlot& place = m_table.Probe(
            HashOf(number), [number](const CSlot& slot) { return slot.number == number; },
            SlotHash);
        if (SlotTraits::IsEmpty(place))
            m_table.Occupy(place, {moment, number, true});
        else
            place.moment = moment;
    }
    // The start of `number`, or nullptr when none is kept.
    const std::int64_t* Find(std::int32_t number) const noexcept {
        const CSlot* slot = m_table.Find(
            HashOf(number), [number](const CSlot& kept) { return kept.number == number; });
        return slot ? &slot->moment : nullptr;
    }
    // Takes the start of `number` out: kUnknownMoment when none is kept.
    std::int64_t Take(std::int32_t number) noexcept {
        const auto slot = m_table.Remove(
            HashOf(number), [number](const CSlot& kept) { return kept.number == number; },
            SlotHash);
        return slot ? slot->moment : kUnknownMoment;
    }
    std::size_t size() const noexcept { return m_table.size(); }
    void clear() noexcept { m_table.Clear(); }

private:
    struct CSlot {
        std::int64_t moment;
        std::int32_t number;
        bool used;
    };
    struct SlotTraits {
        using Slot = CSlot;
        static constexpr Slot kEmpty{0, 0, false};
        static bool IsEmpty(const Slot& slot) noexcept { return !slot.used; }
        static constexpr std::size_t kFirstSize = 64;
    };
    static std::uint64_t HashOf(std::int32_t number) noexcept {
        // Fibonacci hashing spreads neighbouring numbers over the table.
        return static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull >> 32;
    }
    static std::uint64_t SlotHash(const CSlot& slot) noexcept { return HashOf(slot.number); }

    CHashTable<SlotTraits> m_table;
};

// A site's sessions. A session is a connection that was opened (its
// connection line accepted: not refused, in the date window, of a site the
// filter counts) and closed (the first closing line of its number that the
// run counts, in the date window, while it is open); its length is the
// closing line's moment less the connection line's. A session is untimed
// when either moment is unknown, when it closes before it began (the log's
// clock went back), or when its connection was opened before a saved state
// that kept no start times. A connection still open at the end of the log is
// no session: it counts as open. The peak is the most connections of the
// site open at once, reached when a connection opens; its moment is that
// connection line's, of the first time the peak was reached.
class CSiteSessions {
public:
    // A connection opened on `day` (a day number, kUnknownDay) at `timeOfDay`
    // (-1 when the line has none).
    void Open(std::int64_t day, int timeOfDay) {
        if (++m_open > m_peak) {
            m_peak = m_open;
            m_peakDay = day;
            m_peakTime = timeOfDay;
        }
    }
    // A connection closed after `seconds`, or untimed when that is negative.
    void Close(std::int64_t seconds) {
        if (m_open > 0)
            --m_open;
        if (seconds < 0) {
            ++m_untimed;
            return;
        }
        m_lengths.push_back(static_cast<std::uint64_t>(seconds));
        m_longest = std::max(m_longest, static_cast<std::uint64_t>(seconds));
    }

    std::uint64_t Timed() const noexcept { return m_lengths.size(); }
    std::uint64_t Untimed() const noexcept { return m_untimed; }
    std::uint64_t Open() const noexcept { return m_open; }
    std::uint64_t Peak() const noexcept { return m_peak; }
    std::int64_t PeakDay() const noexcept { return m_peakDay; }
    int PeakTime() const noexcept { return m_peakTime; }
    // The longest session in seconds; false when none is timed.
    bool Longest(std::uint64_t& seconds) const noexcept {
        seconds = m_longest;
        return !m_lengths.empty();
    }
    // The median length (of an even number, the mean of the two middle ones);
    // false when none is timed.
    bool Median(double& seconds) const {
        if (m_lengths.empty())
            return false;
        seconds = MedianOfLengths(m_lengths);
        return true;
    }

    // What a saved state keeps, and what merging adds.
    struct CParts {
        std::uint64_t untimed = 0, open = 0, peak = 0;
        std::int64_t peakDay = kUnknownDay;
        int peakTime = -1;
        std::vector<std::uint64_t> lengths; // in the order closed
    };
    CParts Parts() const { return {m_untimed, m_open, m_peak, m_peakDay, m_peakTime, m_lengths}; }
    // Adds the sessions of another part of the logs: the open ones and the
    // sessions add up, the peak is the higher one (the one added first among
    // equal ones).
    void Add(const CParts& parts) {
        m_untimed += parts.untimed;
        m_open += parts.open;
        if (parts.peak > m_peak) {
            m_peak = parts.peak;
            m_peakDay = parts.peakDay;
            m_peakTime = parts.peakTime;
        }
        for (const std::uint64_t seconds : parts.lengths) {
            m_lengths.push_back(seconds);
            m_longest = std::max(m_longest, seconds);
        }
    }

private:
    std::vector<std::uint64_t> m_lengths;
    std::uint64_t m_longest = 0;
    std::uint64_t m_untimed = 0;
    std::uint64_t m_open = 0;
    std::uint64_t m_peak = 0;
    std::int64_t m_peakDay = kUnknownDay;
    int m_peakTime = -1;
};

} // namespace orvelle
