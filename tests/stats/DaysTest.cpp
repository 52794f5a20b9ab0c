#include "stats/Days.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace orvelle {
namespace {

// The days a site holds, as a map by index.
std::map<std::uint32_t, std::uint32_t> Downloads(const CSiteDays& days) {
    std::map<std::uint32_t, std::uint32_t> byIndex;
    std::uint32_t previous = 0;
    for (const CSiteDays::CEntry& entry : days.Entries()) {
        EXPECT_TRUE(byIndex.empty() || entry.index > previous); // in order, each once
        previous = entry.index;
        byIndex[entry.index] = entry.figures.m_downloads;
    }
    return byIndex;
}

// A site's days agree with a map whatever the order in which their indices
// come: day after day, back to older ones, and far apart; it holds only the
// days it has, and two merge into their sum.
TEST(DaysTest, ASiteHoldsItsOwnDaysAsAMapWould) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> indices;
    } cases[] = {
        {"day after day", {0, 0, 1, 1, 1, 2, 3}},
        {"back to older days", {5, 6, 2, 6, 0, 5, 2, 9, 1}},
        {"far apart", {0, 4'000'000'000u, 1, 4'000'000'000u, 70'000}},
        {"the largest index", {UINT32_MAX - 1, 0, UINT32_MAX - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSiteDays days;
        std::map<std::uint32_t, std::uint32_t> expected;
        for (const std::uint32_t index : c.indices) {
            ++days.At(index).m_downloads;
            ++expected[index];
        }
        EXPECT_EQ(Downloads(days), expected);
        EXPECT_EQ(days.Entries().size(), expected.size());
        for (std::uint32_t index = 0; index < 12; ++index) {
            const CDayStats* found = days.Find(index);
            EXPECT_EQ(found != nullptr, expected.count(index) == 1) << index;
            if (found) {
                EXPECT_EQ(found->m_downloads, expected[index]);
            }
        }
    }

    std::mt19937 random(7);
    CSiteDays a, b;
    std::map<std::uint32_t, std::uint32_t> sum;
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t index = random() % 300;
        ++(i % 3 ? a : b).At(index).m_downloads;
        ++sum[index];
    }
    a.Merge(b);
    EXPECT_EQ(Downloads(a), sum);
}

// The days of a site in date order, whatever the order in which the run met
// them, the unknown day last.
TEST(DaysTest, ASitesDaysComeInDateOrder) {
    CDayTable table;
    CSiteDays site;
    for (const std::int64_t day : {std::int64_t{10'000}, kUnknownDay, std::int64_t{9'000},
                                   std::int64_t{1} << 40, std::int64_t{0}})
        ++site.At(table.IndexOf(day)).m_visitors;
    table.IndexOf(5); // a day of another site
    std::vector<std::int64_t> days;
    for (const CSiteDays::CEntry* entry : InDateOrder(site, table.DateRanks()))
        days.push_back(table.GetDay(entry->index));
    EXPECT_EQ(days,
              (std::vector<std::int64_t>{0, 9'000, 10'000, std::int64_t{1} << 40, kUnknownDay}));
}

} // namespace
} // namespace orvelle
