// The transfers of a site one by one: how long they took, their rates, and
// the largest and the slowest of them with their names and times.
#pragma once

#include "logline/LineTimes.h"
#include "stats/Median.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// One transfer as the lists of the largest and the slowest keep it.
struct CTransferEntry {
    std::string name;
    bool sent = true;
    double bytes = 0.0;
    std::int64_t seconds = -1; // -1: not told
    std::uint32_t day = 0;     // index in the run's CDayTable
    int timeOfDay = -1;        // seconds since midnight, or -1
    std::uint64_t order = 0;   // in the log, among the run's transfers
};

// A site's transfers. Rates are bytes per second of the transfers that took
// a second or more; one of 0 seconds counts its bytes and no rate. A size that
// is not a number (a line may write "nan") gives no rate and no place among
// the largest.
class CSiteTransfers {
public:
    static constexpr std::size_t kListed = 10;

    // Counts one transfer: true when it enters the largest or the slowest,
    // which Enter then does with its entry.
    bool Count(bool sent, double bytes, std::int64_t seconds) {
        ++(sent ? m_downloads : m_uploads);
        if (seconds < 0) {
            ++m_untimed;
        } else {
            ++m_timed;
            m_seconds += static_cast<std::uint64_t>(seconds);
            m_timedBytes += bytes;
            AppendForMedian(m_secondsList, static_cast<std::uint32_t>(seconds));
            if (seconds > 0 && !std::isnan(bytes))
                AppendForMedian(m_rates, bytes / static_cast<double>(seconds));
        }
        return EntersLargest(bytes) || EntersSlowest(seconds);
    }
    // Puts the entry of the transfer just counted into the lists it enters.
    void Enter(const CTransferEntry& entry) {
        if (EntersLargest(entry.bytes))
            Insert(m_largest, entry, Larger);
        if (EntersSlowest(entry.seconds))
            Insert(m_slowest, entry, Slower);
    }

    // The order of the lists: the larger (the slower) first, then the
    // earlier in the log.
    static bool Larger(const CTransferEntry& a, const CTransferEntry& b) noexcept {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.order < b.order;
    }
    static bool Slower(const CTransferEntry& a, const CTransferEntry& b) noexcept {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.order < b.order;
    }

    // Everything, for a saved state, and the transfers of another site's
    // parts added to these.
    struct CParts {
        std::uint64_t downloads = 0, uploads = 0, timed = 0, untimed = 0, seconds = 0;
        double timedBytes = 0.0;
        std::vector<std::uint32_t> secondsList;
        std::vector<double> rates;
        std::vector<CTransferEntry> largest, slowest;
    };
    CParts Parts() const {
        return {m_downloads,  m_uploads,     m_timed, m_untimed, m_seconds,
                m_timedBytes, m_secondsList, m_rates, m_largest, m_slowest};
    }
    void Add(const CParts& parts) {
        m_downloads += parts.downloads;
        m_uploads += parts.uploads;
        m_timed += parts.timed;
        m_untimed += parts.untimed;
        m_seconds += parts.seconds;
        m_timedBytes += parts.timedBytes;
        m_secondsList.insert(m_secondsList.end(), parts.secondsList.begin(),
                             parts.secondsList.end());
        m_rates.insert(m_rates.end(), parts.rates.begin(), parts.rates.end());
        for (const CTransferEntry& entry : parts.largest)
            Insert(m_largest, entry, Larger);
        for (const CTransferEntry& entry : parts.slowest)
            Insert(m_slowest, entry, Slower);
    }

    std::uint64_t Downloads() const noexcept { return m_downloads; }
    std::uint64_t Uploads() const noexcept { return m_uploads; }
    // Transfers whose line told their seconds, and those whose did not.
    std::uint64_t Timed() const noexcept { return m_timed; }
    std::uint64_t Untimed() const noexcept { return m_untimed; }
    std::uint64_t Seconds() const noexcept { return m_seconds; }
    double TimedBytes() const noexcept { return m_timedBytes; }
    // The median of the seconds of the timed transfers (of two middle ones,
    // their mean); false when there is none. The seconds may be reordered.
    bool MedianSeconds(double& median);
    // The median rate; false when no transfer took a second or more. The
    // rates are reordered.
    bool MedianRate(double& median);
    const std::vector<CTransferEntry>& Largest() const noexcept { return m_largest; }
    const std::vector<CTransferEntry>& Slowest() const noexcept { return m_slowest; }

private:
    // The largest first, then the earlier; the slowest (most seconds) first,
    // then the earlier.
    bool EntersLargest(double bytes) const noexcept {
        return !std::isnan(bytes) && (m_largest.size() < kListed || bytes > m_largest.back().bytes);
    }
    bool EntersSlowest(std::int64_t seconds) const noexcept {
        return seconds >= 0 && (m_slowest.size() < kListed || seconds > m_slowest.back().seconds);
    }
    template <class Before>
    static void Insert(std::vector<CTransferEntry>& list, CTransferEntry entry, Before before) {
        list.insert(std::upper_bound(list.begin(), list.end(), entry, before), std::move(entry));
        if (list.size() > kListed)
            list.pop_back();
    }

    std::uint64_t m_downloads = 0, m_uploads = 0, m_timed = 0, m_untimed = 0, m_seconds = 0;
    double m_timedBytes = 0.0;
    // The seconds and the rates one by one, appended as they come: a median
    // needs them all, and a table by value would cost a miss of the cache a
    // transfer.
    std::vector<std::uint32_t> m_secondsList;
    std::vector<double> m_rates;
    std::vector<CTransferEntry> m_largest, m_slowest;
};

} // namespace orvelle
