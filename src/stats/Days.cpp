#include "stats/Days.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace orvelle {

void CSiteDays::Grow(std::uint32_t index) {
    // Twice the room, at least up to `index`: a site meets its days one by
    // one.
    const std::uint32_t size =
        std::max<std::uint32_t>(index + 1, m_size > UINT32_MAX / 2 ? UINT32_MAX : m_size * 2);
    auto days = std::make_unique<CDayStats[]>(size);
    std::copy(m_days.get(), m_days.get() + m_size, days.get());
    m_days = std::move(days);
    m_size = size;
}

std::uint32_t CDayTable::IndexOf(std::int64_t day) {
    if (const auto at = m_indices.find(day); at != m_indices.end())
        return at->second;
    // The indices are 32 bits: beyond them the table cannot grow, as when the
    // memory runs out.
    if (m_days.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(m_days.size());
    m_days.push_back(day);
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
        return std::pair{day == kUnknownDay, day};
    };
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    return order;
}

void CDayTable::Clear() noexcept {
    m_days.clear();
    m_indices.clear();
}

} // namespace orvelle
