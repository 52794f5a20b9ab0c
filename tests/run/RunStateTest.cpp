// The state file's own encoding: what the program writes by hand of it is
// what nlohmann-json writes of the same tree, what it reads is what it wrote,
// and a file that holds something else is refused.
#include "run/RunState.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvelle {
namespace {

using Json = nlohmann::json;

// Names around every length and count at which CBOR's heads grow a byte.
std::map<std::string, std::uint32_t> NamesOfEveryHeadSize() {
    const std::uint32_t counts[] = {1, 23, 24, 255, 256, 65535, 65536, 4294967295u};
    const std::size_t lengths[] = {0, 1, 23, 24, 255, 256, 65535, 65536, 70000};
    std::map<std::string, std::uint32_t> names;
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        std::string name = "/";
        name.append(lengths[i], static_cast<char>('a' + i));
        names[name] = counts[i % std::size(counts)];
    }
    names["/pub/\xff\xfe not UTF-8"] = 7;
    return names;
}

std::vector<std::uint8_t> StateOf(const std::vector<std::map<std::string, std::uint32_t>>& sites) {
    CAccumulator stats;
    stats.Start(CHashKey::Random());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        auto site =
            std::make_unique<CSiteStats>("10.0.0." + std::to_string(i), stats.m_sites.GetKey());
        site->m_kbDownloaded = 1.5 * static_cast<double>(i);
        for (const auto& [name, count] : sites[i])
            site->m_files.Add(name, HashText(site->m_files.GetKey(), name), count);
        stats.m_sites.AddHead(std::move(site));
    }
    CLogMark mark;
    mark.path = "ftp.log";
    mark.point = 100;
    CStateSettings settings;
    settings.saveNames = true;
    return EncodeState(settings, {mark}, CStateLines{}, stats);
}

// The names and counts of each site after a state is read back.
std::vector<std::map<std::string, std::uint32_t>>
NamesRead(const std::vector<std::uint8_t>& bytes) {
    CRunState state;
    std::string error;
    EXPECT_TRUE(state.Decode(bytes, error)) << error;
    CAccumulator stats;
    stats.Start(CHashKey::Random());
    state.Restore(stats);
    std::vector<std::map<std::string, std::uint32_t>> sites(stats.m_sites.GetCount());
    for (std::size_t i = 0; i < sites.size(); ++i)
        stats.m_sites.GetByIndex(static_cast<std::uint32_t>(i))
            .m_files.ForEachName([&](std::string_view name, std::uint32_t count) {
                sites[i][std::string(name)] = count;
            });
    return sites;
}

TEST(RunStateTest, NamesAreWrittenAsTheLibraryWritesThemAndReadBack) {
    const std::vector<std::map<std::string, std::uint32_t>> cases[] = {
        {},
        {{}},
        {NamesOfEveryHeadSize()},
        {{{"/a", 1}}, {}, NamesOfEveryHeadSize()},
    };
    for (const auto& sites : cases) {
        const std::vector<std::uint8_t> bytes = StateOf(sites);
        const Json tree = Json::from_cbor(bytes);
        EXPECT_EQ(Json::to_cbor(tree), bytes) << sites.size() << " sites";
        ASSERT_EQ(tree.at("sites").size(), sites.size());
        EXPECT_EQ(NamesRead(bytes), sites) << sites.size() << " sites";
    }
}

TEST(RunStateTest, ADamagedListOfNamesIsRefused) {
    const std::vector<std::uint8_t> good = StateOf({{{"/a", 2}, {"/b", 3}}, {{"/c", 4}}});
    const Json tree = Json::from_cbor(good);
    const struct {
        const char* name;
        Json files;
    } cases[] = {
        {"a name without its count", Json::array({"/a", 2, "/b"})},
        {"a count for a name", Json::array({"/a", 2, 3, "/b"})},
        {"a name for a count", Json::array({"/a", "/b"})},
        {"a count beyond 32 bits", Json::array({"/a", 4294967296ull})},
        {"a negative count", Json::array({"/a", -1})},
        {"a fraction as a count", Json::array({"/a", 1.5})},
        {"a list inside", Json::array({Json::array({"/a"}), 1})},
        {"a map inside", Json::array({"/a", Json::object()})},
        {"a number for the list", Json(4)},
        {"no list", Json()},
    };
    for (const auto& c : cases) {
        Json damaged = tree;
        if (c.files.is_null())
            damaged["sites"][1].erase("files");
        else
            damaged["sites"][1]["files"] = c.files;
        CRunState state;
        std::string error;
        EXPECT_FALSE(state.Decode(Json::to_cbor(damaged), error)) << c.name;
        EXPECT_NE(error.find("damaged"), std::string::npos) << c.name << ": " << error;
    }
    // Lists nested far deeper than a state's own, before its end.
    std::vector<std::uint8_t> deep(100000, 0x81);
    deep.push_back(0x80);
    CRunState nested;
    std::string why;
    EXPECT_FALSE(nested.Decode(deep, why));
    // Cut anywhere, the file is refused.
    for (std::size_t length = 0; length < good.size(); ++length) {
        CRunState state;
        std::string error;
        EXPECT_FALSE(
            state.Decode(std::vector<std::uint8_t>(good.begin(), good.begin() + length), error))
            << length;
    }
}

} // namespace
} // namespace orvelle
