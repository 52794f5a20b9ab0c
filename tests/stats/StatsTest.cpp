#include "stats/Stats.h"

#include <gtest/gtest.h>
#include <set>

namespace orvelle {
namespace {

std::vector<std::pair<std::string, std::uint32_t>> Tallies(const CSiteStats& site) {
    std::vector<std::pair<std::string, std::uint32_t>> tallies;
    for (const CFileTally& tally : site.m_files.GetSorted())
        tallies.emplace_back(tally.m_name, tally.m_count);
    return tallies;
}

TEST(StatsTest, FileNamesAreCountedInByteOrder) {
    const struct {
        std::vector<std::string> added;
        std::vector<std::pair<std::string, std::uint32_t>> tallies;
    } cases[] = {
        {{"b", "a", "b", "c", "a"}, {{"a", 2}, {"b", 2}, {"c", 1}}},
        {{"readme", "README"}, {{"README", 1}, {"readme", 1}}},
        {{"/pub/x.zip", "/pub/x"}, {{"/pub/x", 1}, {"/pub/x.zip", 1}}},
        {{"x", ""}, {{"", 1}, {"x", 1}}},
        {{"\xe9t\xe9", "zz"}, {{"zz", 1}, {"\xe9t\xe9", 1}}}, // bytes above 127 order last
    };
    for (const auto& c : cases) {
        CSiteStats site("10.0.0.1");
        for (const auto& name : c.added)
            site.AddFile(name);
        EXPECT_EQ(Tallies(site), c.tallies);
    }
}

TEST(StatsTest, LookupsAreExact) {
    CSiteList sites;
    EXPECT_EQ(sites.Find("10.0.0.1"), nullptr);
    sites.AddHead(std::make_unique<CSiteStats>("10.0.0.1"));
    sites.AddHead(std::make_unique<CSiteStats>("10.0.0.2"));
    EXPECT_NE(sites.Find("10.0.0.1"), nullptr);
    EXPECT_EQ(sites.Find("10.0.0.1 "), nullptr);
    EXPECT_EQ(sites.GetAt(0).m_address, "10.0.0.2"); // newest first
    EXPECT_EQ(sites.RemoveHead()->m_address, "10.0.0.2");
    EXPECT_EQ(sites.Find("10.0.0.2"), nullptr);

    CConnectionList connections;
    EXPECT_EQ(connections.Find(17), nullptr);
    connections.Add({17, 1});
    connections.Add({0, 0}); // number 0 and site 0 are ordinary values
    ASSERT_NE(connections.Find(17), nullptr);
    EXPECT_EQ(connections.Find(17)->m_site, 1u);
    ASSERT_NE(connections.Find(0), nullptr);
    EXPECT_EQ(connections.Find(0)->m_site, 0u);
    EXPECT_EQ(connections.Remove(17), (CConnectionEntry{17, 1}));
    EXPECT_EQ(connections.Remove(17), std::nullopt);
    EXPECT_EQ(connections.Remove(0), (CConnectionEntry{0, 0}));
    EXPECT_TRUE(connections.IsEmpty());
}

// A few sites are compared one by one, more go through the keyed table: both find every
// address exactly, by record and by index, while sites are added and taken out newest first.
TEST(StatsTest, SitesAreFoundByAddressWhateverTheirNumber) {
    for (const int count : {1, 8, 9, 40}) {
        SCOPED_TRACE(count);
        CSiteList sites(CHashKey{7, 11});
        const auto address = [](int i) { return "10.0." + std::to_string(i) + ".1"; };
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(sites.FindIndex(address(i)), CSiteList::kNone);
            EXPECT_EQ(sites.AddHead(std::make_unique<CSiteStats>(address(i))),
                      static_cast<std::uint32_t>(i));
        }
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(sites.FindIndex(address(i)), static_cast<std::uint32_t>(i));
            EXPECT_EQ(sites.Find(address(i)), &sites.GetByIndex(static_cast<std::uint32_t>(i)));
            EXPECT_EQ(sites.Find(address(i) + " "), nullptr);
            EXPECT_EQ(sites.Find(address(i).substr(1)), nullptr);
        }
        for (int i = count - 1; i >= 0; --i) {
            EXPECT_EQ(sites.RemoveHead()->m_address, address(i));
            EXPECT_EQ(sites.Find(address(i)), nullptr);
            if (i > 0) {
                EXPECT_EQ(sites.FindIndex(address(i - 1)), static_cast<std::uint32_t>(i - 1));
            }
        }
        EXPECT_TRUE(sites.IsEmpty());
    }
}

TEST(StatsTest, ConnectionTableAgreesWithASetUnderChurn) {
    // Numbers that crowd the same slots, opened and closed in a scrambled order.
    CConnectionList connections;
    std::set<std::int32_t> open;
    std::uint32_t state = 12345;
    for (int step = 0; step < 200000; ++step) {
        state = state * 1103515245u + 12345u;
        const auto number = static_cast<std::int32_t>((state >> 8) % 3000) * 64;
        if ((state >> 4) % 3 != 0) {
            if (!connections.Find(number)) {
                connections.Add({number, static_cast<std::uint32_t>(number % 7)});
                open.insert(number);
            }
        } else {
            const std::optional<CConnectionEntry> removed = connections.Remove(number);
            EXPECT_EQ(removed.has_value(), open.erase(number) == 1);
            if (removed) {
                EXPECT_EQ(*removed,
                          (CConnectionEntry{number, static_cast<std::uint32_t>(number % 7)}));
            }
        }
        ASSERT_EQ(connections.GetCount(), open.size());
    }
    for (std::int32_t number = 0; number < 3000 * 64; number += 64) {
        const CConnectionEntry* found = connections.Find(number);
        EXPECT_EQ(found != nullptr, open.count(number) == 1) << number;
        if (found) {
            EXPECT_EQ(found->m_site, static_cast<std::uint32_t>(number % 7)) << number;
        }
    }
    EXPECT_EQ(connections.RemoveAll().size(), open.size());
    EXPECT_EQ(connections.Find(open.empty() ? 0 : *open.begin()), nullptr);
}

TEST(StatsTest, ManyFileNamesKeepTheirCounts) {
    CSiteStats site("a");
    for (int round = 1; round <= 3; ++round)
        for (int i = 0; i < 100000; i += round)
            site.AddFile("/pub/file-" + std::to_string(i));
    const auto tallies = site.m_files.GetSorted();
    ASSERT_EQ(tallies.size(), 100000u);
    for (std::size_t i = 1; i < tallies.size(); ++i)
        ASSERT_LT(tallies[i - 1].m_name, tallies[i].m_name);
    EXPECT_EQ(tallies.front().m_name, "/pub/file-0");
    EXPECT_EQ(tallies.front().m_count, 3u); // 0 is a multiple of 1, 2 and 3
    const auto removed = site.m_files.RemoveAll();
    EXPECT_EQ(removed.size(), 100000u);
    EXPECT_TRUE(site.m_files.empty());
}

} // namespace
} // namespace orvelle
