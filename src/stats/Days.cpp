/*
 * Numbers calendar days as they are first met and keeps per-site figures sorted by those numbers.
 * CDayTable hands out the indices, and CSiteDays stores and merges figures under them. Indices
 * follow order of meeting, not date, so date order comes from DateRanks, whose result InDateOrder
 * uses to sort one site's entries.
 */
#include "stats/Days.h"

#include "stats/Hours.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace orvelle {

namespace {

bool ByIndex(const CSiteDays::CEntry& entry, std::uint32_t index) noexcept {
    return entry.index < index;
}

} // namespace

const CDayStats* CSiteDays::Find(std::uint32_t index) const noexcept {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), index, ByIndex);
    return at != m_entries.end() && at->index == index ? &at->figures : nullptr;
}

CDayStats& CSiteDays::Place(std::uint32_t index) {
    if (m_entries.empty() || m_entries.back().index < index) {
        m_lastIndex = index;
        return m_entries.emplace_back(CEntry{{}, index}).figures;
    }
    // The last index is at least `index` here, so the search cannot reach end() and `at` may be
    // read unchecked.
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), index, ByIndex);
    if (at->index == index)
        return at->figures;
    // Lands before the last entry, so m_lastIndex stays right: with indices 2 and 5, adding 3
    // gives 2, 3, 5. References to entries obtained earlier may dangle afterwards.
    return m_entries.insert(at, CEntry{{}, index})->figures;
}

void CSiteDays::Merge(const CSiteDays& other) {
    for (const CEntry& entry : other.m_entries)
        Place(entry.index).Add(entry.figures);
}

std::uint32_t CDayTable::IndexOf(std::int64_t day) {
    if (const auto at = m_indices.find(day); at != m_indices.end())
        return at->second;
    // The indices are 32 bits: beyond them the table cannot grow, as when the
    // memory runs out.
    if (m_days.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    // At most the 32-bit maximum less one, so it never equals the value CSiteDays keeps for no
    // entry.
    const auto index = static_cast<std::uint32_t>(m_days.size());
    m_days.push_back(day);
    m_weekdays.push_back(static_cast<std::int8_t>(WeekdayOf(day)));
    m_indices.emplace(day, index);
    return index;
}

std::vector<std::uint32_t> CDayTable::InDateOrder() const {
    std::vector<std::uint32_t> order(m_days.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // kUnknownDay is the smallest value: compare it as the largest.
    const auto key = [this](std::uint32_t index) {
        const std::int64_t day = m_days[index];
        // False sorts before true, so known days come first, by date.
        return std::pair{day == kUnknownDay, day};
    };
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    return order;
}

std::vector<std::uint32_t> CDayTable::DateRanks() const {
    const std::vector<std::uint32_t> order = InDateOrder();
    std::vector<std::uint32_t> ranks(order.size());
    // Inverts the order: {2, 0, 1} gives ranks {1, 2, 0}.
    for (std::uint32_t rank = 0; rank < order.size(); ++rank)
        ranks[order[rank]] = rank;
    return ranks;
}

// Numbering restarts at 0, so indices and ranks taken earlier no longer fit.
void CDayTable::Clear() noexcept {
    m_days.clear();
    m_weekdays.clear();
    m_indices.clear();
}

std::vector<const CSiteDays::CEntry*> InDateOrder(const CSiteDays& site,
                                                  const std::vector<std::uint32_t>& ranks) {
    std::vector<const CSiteDays::CEntry*> days;
    days.reserve(site.Entries().size());
    for (const CSiteDays::CEntry& entry : site.Entries())
        days.push_back(&entry);
    // `ranks` must cover every index in `site`; the pointers last only while its entries stay put.
    std::sort(days.begin(), days.end(),
              [&](const auto* a, const auto* b) { return ranks[a->index] < ranks[b->index]; });
    return days;
}

} // namespace orvelle
