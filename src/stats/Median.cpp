#include "stats/Median.h"

#include <bit>
#include <limits>

namespace orvelle {

namespace {

// The bits of a key counted at a time, from the top, and the groups they
// make.
constexpr int kDigitBits = 16;
constexpr std::size_t kGroups = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kDigitMask = kGroups - 1;
// Where this many keys or fewer are left, a selection among them finishes.
constexpr std::size_t kSelectFrom = 1024;
// From this many values on, the counting pays for its table of kGroups.
constexpr std::size_t kByBitsFrom = 8192;

// A key that orders as the double does: the bits of a positive one with the
// sign bit set, those of a negative one inverted. -0 lies just below +0.
std::uint64_t KeyOfDouble(double value) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}
double DoubleOfKey(std::uint64_t key) noexcept {
    return std::bit_cast<double>(key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// The keys at the two middle ranks of a list in order (one rank twice for
// an odd number of values).
struct CMiddle {
    std::uint64_t lower = 0, upper = 0;
};

// The groups of `counts` that hold the ranks `low` and `high` (low <= high),
// which become ranks within their groups.
struct CGroups {
    std::size_t low = 0, high = 0;
};
CGroups Locate(const std::vector<std::uint32_t>& counts, std::size_t& low, std::size_t& high) {
    CGroups groups;
    std::size_t below = 0, group = 0;
    while (below + counts[group] <= low)
        below += counts[group++];
    groups.low = group;
    low -= below;
    while (below + counts[group] <= high)
        below += counts[group++];
    groups.high = group;
    high -= below;
    return groups;
}

// The middle keys of `values` by `key`, or nothing where one of them has the
// key `refused`; no key has a bit set above the kDigitBits that begin at
// `shift`, counted first. Fewer than 2^32 values, at least one.
template <class Value, class Key>
std::optional<CMiddle> MiddleKeys(std::span<const Value> values, Key key,
                                  std::optional<std::uint64_t> refused, int shift) {
    const std::size_t count = values.size();
    std::size_t high = count / 2;
    std::size_t low = count % 2 != 0 ? high : high - 1;
    CMiddle middle;
    // Once the ranks fall into two groups, the lower is the largest key of
    // its group, and only the upper is followed further.
    bool lowerFound = false;

    std::vector<std::uint32_t> counts(kGroups);
    for (const Value& value : values)
        ++counts[key(value) >> shift];
    if (refused && counts[*refused >> shift] != 0)
        for (const Value& value : values)
            if (key(value) == *refused)
                return std::nullopt;
    CGroups groups = Locate(counts, low, high);
    lowerFound = groups.low != groups.high;
    // The keys of the group of the upper, copied aside, and the largest of
    // the group of the lower where that is another.
    std::vector<std::uint64_t> keys(counts[groups.high] + std::size_t{1});
    std::size_t kept = 0;
    std::uint64_t largest = 0;
    for (const Value& value : values) {
        const std::uint64_t k = key(value);
        keys[kept] = k;
        kept += (k >> shift) == groups.high;
        if ((k >> shift) == groups.low && k > largest)
            largest = k;
    }
    keys.resize(kept);
    if (lowerFound)
        middle.lower = largest;

    while (keys.size() > kSelectFrom && shift > 0) {
        // The digits may overlap bits that all keys left share.
        shift = std::max(shift - kDigitBits, 0);
        if (lowerFound)
            low = high;
        std::fill(counts.begin(), counts.end(), 0);
        for (const std::uint64_t k : keys)
            ++counts[(k >> shift) & kDigitMask];
        groups = Locate(counts, low, high);
        kept = 0;
        largest = 0;
        for (const std::uint64_t k : keys) {
            const std::uint64_t digit = (k >> shift) & kDigitMask;
            if (digit == groups.low && k > largest)
                largest = k;
            keys[kept] = k;
            kept += digit == groups.high;
        }
        keys.resize(kept);
        if (!lowerFound && groups.low != groups.high) {
            middle.lower = largest;
            lowerFound = true;
        }
    }

    const auto at = keys.begin() + static_cast<std::ptrdiff_t>(high);
    std::nth_element(keys.begin(), at, keys.end());
    middle.upper = *at;
    if (!lowerFound)
        middle.lower = low == high ? middle.upper : *std::max_element(keys.begin(), at);
    return middle;
}

bool TooManyToCount(std::size_t count) noexcept {
    return count >= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

std::optional<double> MedianByBits(std::span<const double> values) {
    if (TooManyToCount(values.size()))
        return std::nullopt;
    const auto middle = MiddleKeys(values, KeyOfDouble, KeyOfDouble(-0.0), 64 - kDigitBits);
    if (!middle)
        return std::nullopt;
    const double upper = DoubleOfKey(middle->upper);
    if (values.size() % 2 != 0)
        return upper;
    return (DoubleOfKey(middle->lower) + upper) / 2;
}

double MedianByBits(std::span<const std::uint64_t> values) {
    if (TooManyToCount(values.size())) {
        std::vector<std::uint64_t> copy(values.begin(), values.end());
        return MedianBySelection(copy);
    }
    // Lengths are small numbers: the counting begins at the top bits of the
    // largest.
    const std::uint64_t largest = *std::max_element(values.begin(), values.end());
    const int shift = std::max(static_cast<int>(std::bit_width(largest)) - kDigitBits, 0);
    const auto middle = *MiddleKeys(
        values, [](std::uint64_t value) { return value; }, std::nullopt, shift);
    const double upper = static_cast<double>(middle.upper);
    if (values.size() % 2 != 0)
        return upper;
    return (static_cast<double>(middle.lower) + upper) / 2;
}

double MedianOfRates(std::vector<double>& values) {
    if (values.size() >= kByBitsFrom)
        if (const auto median = MedianByBits(values))
            return *median;
    return MedianBySelection(values);
}

double MedianOfLengths(std::span<const std::uint64_t> values) {
    if (values.size() >= kByBitsFrom)
        return MedianByBits(values);
    std::vector<std::uint64_t> copy(values.begin(), values.end());
    return MedianBySelection(copy);
}

} // namespace orvelle
