// Sorting items by their names in byte order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle {

// The plain form: `items` in ascending byte order of `nameOf(item)`.
template <class Item, class NameOf> void SortByNamePlain(std::vector<Item>& items, NameOf nameOf) {
    std::sort(items.begin(), items.end(),
              [&](const Item& a, const Item& b) { return nameOf(a) < nameOf(b); });
}

namespace name_sort {

// Bytes `depth` to `depth + 7` of `name` as one number that orders as they
// do, zeros past the name's end.
inline std::uint64_t ChunkOf(std::string_view name, std::size_t depth) noexcept {
    unsigned char bytes[8] = {};
    if (depth < name.size())
        std::memcpy(bytes, name.data() + depth, std::min<std::size_t>(8, name.size() - depth));
    std::uint64_t key = 0;
    for (const unsigned char byte : bytes)
        key = key << 8 | byte;
    return key;
}

template <class Item> struct CKeyed {
    std::uint64_t key;
    Item item;
};

// [first, last) in ascending order of their keys, by 11 bits at a time from
// the lowest, with `spare` as long as the range; a digit that all keys share
// costs one count and no pass.
template <class Item> void SortByKey(CKeyed<Item>* first, CKeyed<Item>* last, CKeyed<Item>* spare) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size < 1024) {
        std::sort(first, last, [](const auto& a, const auto& b) { return a.key < b.key; });
        return;
    }
    constexpr unsigned kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    CKeyed<Item>* from = first;
    CKeyed<Item>* to = spare;
    std::array<std::size_t, kBuckets> counts;
    for (unsigned shift = 0; shift < 64; shift += kBits) {
        counts.fill(0);
        for (std::size_t i = 0; i < size; ++i)
            ++counts[from[i].key >> shift & (kBuckets - 1)];
        if (counts[from[0].key >> shift & (kBuckets - 1)] == size)
            continue;
        std::size_t at = 0;
        for (std::size_t& count : counts)
            at += std::exchange(count, at);
        for (std::size_t i = 0; i < size; ++i)
            to[counts[from[i].key >> shift & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + size, first);
}

} // namespace name_sort

// The same as SortByNamePlain for names that are all different, eight bytes
// at a time: the items are ordered by their names' next eight bytes as a
// number, which reads each name once and compares none; those that share
// them are ordered by the eight after, and so on, the names that end within
// them first (a name is before every longer name that it begins). Most names
// of a list are told apart by few such rounds, where comparing the names
// themselves reads two of them, far apart in memory, at every step.
template <class Item, class NameOf> void SortByName(std::vector<Item>& items, NameOf nameOf) {
    using name_sort::CKeyed;
    std::vector<CKeyed<Item>> keyed(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed[i].item = std::move(items[i]);
    std::vector<CKeyed<Item>> spare(items.size());
    struct CGroup {
        std::size_t first, last, depth;
    };
    std::vector<CGroup> groups{{0, keyed.size(), 0}};
    while (!groups.empty()) {
        const CGroup group = groups.back();
        groups.pop_back();
        CKeyed<Item>* const first = keyed.data() + group.first;
        CKeyed<Item>* const last = keyed.data() + group.last;
        if (last - first < 2)
            continue;
        if (last - first <= 16) {
            // The names share their first `depth` bytes.
            std::sort(first, last, [&](const auto& a, const auto& b) {
                return nameOf(a.item).substr(group.depth) < nameOf(b.item).substr(group.depth);
            });
            continue;
        }
        for (CKeyed<Item>* at = first; at != last; ++at)
            at->key = name_sort::ChunkOf(nameOf(at->item), group.depth);
        name_sort::SortByKey(first, last, spare.data());
        const std::size_t next = group.depth + 8;
        for (CKeyed<Item>* run = first; run != last;) {
            CKeyed<Item>* end = run + 1;
            while (end != last && end->key == run->key)
                ++end;
            if (end - run > 1) {
                // The names that end within these bytes, shortest first;
                // the others go on.
                CKeyed<Item>* const going = std::partition(
                    run, end, [&](const auto& k) { return nameOf(k.item).size() <= next; });
                std::sort(run, going, [&](const auto& a, const auto& b) {
                    return nameOf(a.item).size() < nameOf(b.item).size();
                });
                groups.push_back({static_cast<std::size_t>(going - keyed.data()),
                                  static_cast<std::size_t>(end - keyed.data()), next});
            }
            run = end;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = std::move(keyed[i].item);
}

} // namespace orvelle
