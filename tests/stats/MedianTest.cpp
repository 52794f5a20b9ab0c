#include "stats/Median.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace orvelle;

namespace {

// The median as it is defined: the list sorted, its middle value, or the
// mean of the two middle ones.
template <class Value> double Sorted(std::vector<Value> values) {
    std::sort(values.begin(), values.end());
    const std::size_t high = values.size() / 2;
    const double upper = static_cast<double>(values[high]);
    return values.size() % 2 != 0 ? upper : (static_cast<double>(values[high - 1]) + upper) / 2;
}

// Equal down to the bit (the sign of a zero, an infinity).
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// `count` values from `make(i, random)`.
template <class Value, class Make> std::vector<Value> ListOf(std::size_t count, Make make) {
    std::mt19937_64 random(count);
    std::vector<Value> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(make(i, random));
    return values;
}

// Doubles of every pattern but NaN and -0: of either sign, subnormal,
// infinite.
double AnyDouble(std::size_t, std::mt19937_64& random) {
    for (;;) {
        const double value = std::bit_cast<double>(random());
        if (!std::isnan(value) && Bits(value) != Bits(-0.0))
            return value;
    }
}

} // namespace

// The median by the values' bits is that of the list sorted, to the bit: of
// one and two values, odd and even numbers, duplicates, zeros, infinities,
// subnormals and negatives, middle values that part at the first bits or
// only at the last, many values alike, and lists of random patterns, of
// realistic rates and of values packed closely; of lengths, as well the
// large ones as the short whose counting begins at lower bits.
TEST(MedianTest, TheMedianByBitsIsThatOfTheListSorted) {
    const double one = 1.0, next = std::nextafter(1.0, 2.0);
    const std::vector<std::vector<double>> lists = {
        {5.0},
        {0.0},
        {kInf},
        {kTiny},
        {2.0, 1.0},
        {1.0, next},
        {3.0, 3.0, 1.0, 1.0},
        {0.0, kTiny, 2 * kTiny, -kTiny},
        {kInf, kMax, -kInf, 0.0},
        {kMax, kMax},
        {-1.5, -2.5, 7.0},
        {0.0, 0.0, 0.0, 1e-300, 1e300, kInf},
        ListOf<double>(100000, [](std::size_t, auto&) { return 7.25; }),
        ListOf<double>(100000, [](std::size_t i, auto&) { return i % 2 ? 2.0 : 1.0; }),
        ListOf<double>(100000, [&](std::size_t i, auto&) { return i % 2 ? next : one; }),
        ListOf<double>(100001, [&](std::size_t i, auto&) { return i < 50000 ? one : next; }),
        ListOf<double>(100000,
                       [](std::size_t i, auto&) {
                           return std::bit_cast<double>(Bits(1000.0) + (i % 2 ? 1500 : 0));
                       }),
        ListOf<double>(70000, [](std::size_t i, auto&) { return i < 35000 ? 0.0 : kInf; }),
        ListOf<double>(9999, [](std::size_t i, auto&) { return static_cast<double>(i % 3); }),
        ListOf<double>(100000, AnyDouble),
        ListOf<double>(100001, AnyDouble),
        ListOf<double>(200000,
                       [](std::size_t, auto& random) {
                           return static_cast<double>(random() % 10000000) /
                                  static_cast<double>(1 + random() % 3000);
                       }),
        ListOf<double>(150001,
                       [](std::size_t, auto& random) {
                           return std::bit_cast<double>(Bits(1000.0) + random() % 4096);
                       }),
        ListOf<double>(150000,
                       [](std::size_t, auto& random) {
                           return std::ldexp(1.0 + static_cast<double>(random() % 64),
                                             -1074 + static_cast<int>(random() % 8));
                       }),
    };
    for (const std::vector<double>& list : lists) {
        const std::string what =
            std::to_string(list.size()) + " values from " + std::to_string(list.front());
        const auto median = MedianByBits(list);
        ASSERT_TRUE(median) << what;
        EXPECT_EQ(Bits(*median), Bits(Sorted(list))) << what;
        std::vector<double> plain = list, chosen = list;
        EXPECT_EQ(Bits(MedianBySelection(plain)), Bits(*median)) << what;
        EXPECT_EQ(Bits(MedianOfRates(chosen)), Bits(*median)) << what;
    }

    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::vector<std::uint64_t>> lengths = {
        {0},
        {top},
        {top, top - 1},
        {1, 2, 3, 4},
        {9, 0, 9, 0, 5},
        ListOf<std::uint64_t>(50000, [](std::size_t i, auto&) { return i % 2 ? 1u << 20 : 0u; }),
        ListOf<std::uint64_t>(50001, [](std::size_t i, auto&) { return i; }),
        ListOf<std::uint64_t>(100000, [](std::size_t, auto& random) { return random(); }),
        ListOf<std::uint64_t>(100001, [](std::size_t, auto& random) { return random() % 100000; }),
        ListOf<std::uint64_t>(100000, [](std::size_t, auto& random) { return random() % 5000000; }),
    };
    for (const std::vector<std::uint64_t>& list : lengths) {
        const std::string what = std::to_string(list.size()) + " lengths";
        std::vector<std::uint64_t> plain = list;
        EXPECT_EQ(Bits(MedianByBits(list)), Bits(Sorted(list))) << what;
        EXPECT_EQ(Bits(MedianBySelection(plain)), Bits(Sorted(list))) << what;
        EXPECT_EQ(Bits(MedianOfLengths(list)), Bits(Sorted(list))) << what;
    }
}

// A -0 is equal to +0 but another pattern, of which the selection gives the
// one it meets: the bits give way to it, few values as many.
TEST(MedianTest, ANegativeZeroLeavesTheMedianToTheSelection) {
    const std::vector<std::vector<double>> lists = {
        {-0.0},
        {0.0, -0.0},
        {-0.0, 0.0, 0.0},
        ListOf<double>(20001, [](std::size_t i, auto&) { return i % 3 ? 0.0 : -0.0; }),
        ListOf<double>(20000, [](std::size_t i, auto&) { return i == 7 ? -0.0 : 1.0; }),
    };
    for (const std::vector<double>& list : lists) {
        EXPECT_FALSE(MedianByBits(list)) << list.size();
        std::vector<double> plain = list, chosen = list;
        EXPECT_EQ(Bits(MedianOfRates(chosen)), Bits(MedianBySelection(plain))) << list.size();
    }
}
