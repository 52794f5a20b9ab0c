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

// The moments at which the open connections began, by connection number. As
// the open connections themselves (CConnectionList), whose numbers the server
// hands out one after another: each has its place in an array by its number's
// low bits, where a lookup costs one compare, and the few whose place is taken
// go to a hashed table beside it. The array grows with the connections open
// at once, up to kMostPlaces.
class CSessionStarts {
public:
    // The start of connection `number`, in place of any kept before.
    void Set(std::int32_t number, std::int64_t moment) {
        if (!m_places.empty()) {
            CSlot& place = m_places[PlaceOf(number)];
            if (place.used && place.number == number) {
                place.moment = moment;
                return;
            }
        }
        if (!m_spilled.empty())
            m_spilled.Remove(HashOf(number), Matches{number}, SlotHash);
        if (size() >= m_growAt)
            Grow();
        Place({moment, number, true});
    }
    // The start of `number`, or nullptr when none is kept.
    const std::int64_t* Find(std::int32_t number) const noexcept {
        if (!m_places.empty()) {
            const CSlot& place = m_places[PlaceOf(number)];
            if (place.used && place.number == number)
                return &place.moment;
        }
        if (m_spilled.empty())
            return nullptr;
        const CSlot* slot = m_spilled.Find(HashOf(number), Matches{number});
        return slot ? &slot->moment : nullptr;
    }
    // Takes the start of `number` out: kUnknownMoment when none is kept.
    std::int64_t Take(std::int32_t number) noexcept {
        if (!m_places.empty()) {
            CSlot& place = m_places[PlaceOf(number)];
            if (place.used && place.number == number) {
                const std::int64_t moment = place.moment;
                place = SlotTraits::kEmpty;
                --m_placed;
                return moment;
            }
        }
        if (m_spilled.empty())
            return kUnknownMoment;
        const auto slot = m_spilled.Remove(HashOf(number), Matches{number}, SlotHash);
        return slot ? slot->moment : kUnknownMoment;
    }
    std::size_t size() const noexcept { return m_placed + m_spilled.size(); }
    void clear() noexcept {
        std::vector<CSlot>().swap(m_places);
        m_placed = 0;
        m_growAt = 0;
        m_spilled.Clear();
    }

    // The places of the array at first and at most (16 bytes each).
    static constexpr std::size_t kFirstPlaces = 4096;
    static constexpr std::size_t kMostPlaces = std::size_t{1} << 16;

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
    std::size_t PlaceOf(std::int32_t number) const noexcept {
        return static_cast<std::uint32_t>(number) & (m_places.size() - 1);
    }
    static std::uint64_t HashOf(std::int32_t number) noexcept {
        // Fibonacci hashing spreads neighbouring numbers over the table.
        return static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull >> 32;
    }
    static std::uint64_t SlotHash(const CSlot& slot) noexcept { return HashOf(slot.number); }

    struct Matches {
        std::int32_t number;
        bool operator()(const CSlot& slot) const noexcept { return slot.number == number; }
    };
    // Puts a slot whose number is not kept into its place, or beside.
    void Place(const CSlot& slot) {
        CSlot& place = m_places[PlaceOf(slot.number)];
        if (place.used) {
            m_spilled.Add(HashOf(slot.number), slot, SlotHash);
            return;
        }
        place = slot;
        ++m_placed;
    }
    // Places every start again in an array twice as large.
    void Grow() {
        std::vector<CSlot> slots;
        slots.reserve(size());
        for (const CSlot& place : m_places)
            if (place.used)
                slots.push_back(place);
        m_spilled.ForEach([&](const CSlot& slot) { slots.push_back(slot); });
        m_spilled.Clear();
        const std::size_t places = m_places.empty() ? kFirstPlaces : m_places.size() * 2;
        m_places.assign(places, SlotTraits::kEmpty);
        m_placed = 0;
        m_growAt = places < kMostPlaces ? places / 2 : SIZE_MAX;
        for (const CSlot& slot : slots)
            Place(slot);
    }

    std::vector<CSlot> m_places; // a power of two, or none yet
    std::size_t m_placed = 0;    // slots in m_places
    std::size_t m_growAt = 0;    // the count at which it grows
    CHashTable<SlotTraits> m_spilled;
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
        AppendForMedian(m_lengths, static_cast<std::uint64_t>(seconds));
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
