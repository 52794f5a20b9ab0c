#include "stats/Median.h"

#include <bit>
#include <limits>
#include <memory>

namespace orvelle {

namespace {

// The top bits counted first, and then at a time, and the groups they make.
constexpr int kFirstBits = 14;
constexpr int kDigitBits = 11;
constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
// Where this many keys or fewer are left, a selection among them finishes.
constexpr std::size_t kSelectFrom = 1024;
// From this many values on, the counting pays for its tables; below, the
// selection's values lie in the processor's nearer caches, and it is faster.
constexpr std::size_t kByBitsFrom = 20000;

constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

// A value's bits as the first count reads them, and its key, which orders as
// the values do. The keys of a double: the bits of a positive one with the
// sign bit set, those of a negative one inverted (-0 lies just below +0). The
// keys whose top `bits` make one group have bits whose top ones make the
// group BitsGroup.
struct CDoubleBits {
    static std::uint64_t Bits(double value) noexcept { return std::bit_cast<std::uint64_t>(value); }
    static std::uint64_t Key(std::uint64_t bits) noexcept {
        return bits & kSign ? ~bits : bits | kSign;
    }
    static std::size_t BitsGroup(std::size_t group, int bits) noexcept {
        const std::size_t sign = std::size_t{1} << (bits - 1);
        return group & sign ? group & (sign - 1) : ~group & (2 * sign - 1);
    }
};
double DoubleOfKey(std::uint64_t key) noexcept {
    return std::bit_cast<double>(key & kSign ? key & ~kSign : ~key);
}
// Lengths are their own keys.
struct CLengthBits {
    static std::uint64_t Bits(std::uint64_t value) noexcept { return value; }
    static std::uint64_t Key(std::uint64_t bits) noexcept { return bits; }
    static std::size_t BitsGroup(std::size_t group, int) noexcept { return group; }
};

// The keys at the two middle ranks of a list in order (one rank twice for
// an odd number of values).
struct CMiddle {
    std::uint64_t lower = 0, upper = 0;
};

// The groups that hold the ranks `low` and `high` (low <= high), which become
// ranks within their groups, from the number of keys in each group in order,
// `countOf(group)`.
struct CGroups {
    std::size_t low = 0, high = 0;
};
template <class CountOf> CGroups Locate(CountOf countOf, std::size_t& low, std::size_t& high) {
    CGroups groups;
    std::size_t below = 0, group = 0;
    while (below + countOf(group) <= low)
        below += countOf(group++);
    groups.low = group;
    low -= below;
    while (below + countOf(group) <= high)
        below += countOf(group++);
    groups.high = group;
    high -= below;
    return groups;
}

// The middle keys of `values` as `Form` reads them, or nothing where one of
// them has the bits `refused`; no value's bits have a bit set above the
// kFirstBits that begin at `shift`, counted first. Fewer than 2^32 values, at
// least one.
template <class Form, class Value>
std::optional<CMiddle> MiddleKeys(std::span<const Value> values,
                                  std::optional<std::uint64_t> refused, int shift) {
    const std::size_t count = values.size();
    std::size_t high = count / 2;
    std::size_t low = count % 2 != 0 ? high : high - 1;
    CMiddle middle;

    // The first count, by the bits, read in the order of the keys.
    std::vector<std::uint32_t> byBits(std::size_t{1} << kFirstBits);
    for (const Value& value : values)
        ++byBits[Form::Bits(value) >> shift];
    if (refused && byBits[*refused >> shift] != 0)
        for (const Value& value : values)
            if (Form::Bits(value) == *refused)
                return std::nullopt;
    CGroups groups = Locate(
        [&](std::size_t group) { return byBits[Form::BitsGroup(group, kFirstBits)]; }, low, high);
    const std::uint64_t upperGroup = Form::BitsGroup(groups.high, kFirstBits);
    // Once the ranks fall into two groups, the lower is the largest key of
    // its group, and only the upper is followed further.
    bool lowerFound = groups.low != groups.high;
    if (lowerFound) {
        const std::uint64_t lowerGroup = Form::BitsGroup(groups.low, kFirstBits);
        for (const Value& value : values) {
            const std::uint64_t bits = Form::Bits(value);
            if (bits >> shift == lowerGroup)
                middle.lower = std::max(middle.lower, Form::Key(bits));
        }
    }
    // The group of the upper, copied aside and made keys.
    std::size_t kept = byBits[upperGroup];
    const auto copied = std::make_unique_for_overwrite<std::uint64_t[]>(kept + 1);
    kept = 0;
    for (const Value& value : values) {
        const std::uint64_t bits = Form::Bits(value);
        copied[kept] = bits;
        kept += bits >> shift == upperGroup;
    }
    std::span<std::uint64_t> keys(copied.get(), kept);
    for (std::uint64_t& key : keys)
        key = Form::Key(key);
    std::vector<std::uint32_t> counts(kDigitMask + 1);
    while (keys.size() > kSelectFrom && shift > 0) {
        // The digits may overlap bits that all keys left share.
        shift = std::max(shift - kDigitBits, 0);
        if (lowerFound)
            low = high;
        std::fill(counts.begin(), counts.end(), 0u);
        for (const std::uint64_t key : keys)
            ++counts[(key >> shift) & kDigitMask];
        groups = Locate([&](std::size_t group) { return counts[group]; }, low, high);
        kept = 0;
        std::uint64_t largest = 0;
        for (const std::uint64_t key : keys) {
            const std::uint64_t digit = (key >> shift) & kDigitMask;
            if (digit == groups.low && key > largest)
                largest = key;
            keys[kept] = key;
            kept += digit == groups.high;
        }
        keys = keys.first(kept);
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
    const auto middle = MiddleKeys<CDoubleBits>(values, CDoubleBits::Bits(-0.0), 64 - kFirstBits);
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
    const int shift = std::max(static_cast<int>(std::bit_width(largest)) - kFirstBits, 0);
    const auto middle = *MiddleKeys<CLengthBits>(values, std::nullopt, shift);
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
