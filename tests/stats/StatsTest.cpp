#include "stats/Stats.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

std::vector<std::pair<std::string, std::uint32_t>> Tallies(const CSiteStats& site) {
    std::vector<std::pair<std::string, std::uint32_t>> tallies;
    for (const auto& tally : site.m_files)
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
    connections.Add(std::make_unique<CConnectionEntry>(17, "10.0.0.1"));
    ASSERT_NE(connections.Find(17), nullptr);
    EXPECT_EQ(connections.Find(17)->m_address, "10.0.0.1");
    EXPECT_EQ(connections.Remove(17)->m_number, 17);
    EXPECT_EQ(connections.Remove(17), nullptr);
    EXPECT_TRUE(connections.IsEmpty());
}

} // namespace
} // namespace orvelle
