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

// A state with the time figures of two open connections of one site, one of a
// known start and one of none, and a session closed before.
std::vector<std::uint8_t> StateWithSessions() {
    CAccumulator stats;
    stats.Start(CHashKey::Random());
    const std::uint32_t site =
        stats.m_sites.AddHead(std::make_unique<CSiteStats>("10.0.0.1", stats.m_sites.GetKey()));
    auto& sessions = stats.m_sites.GetByIndex(site).m_sessions;
    sessions = std::make_unique<CSiteSessions>();
    sessions->Open(10000, 3600);
    sessions->Close(30);
    sessions->Open(10001, 60);
    sessions->Open(10001, 120);
    stats.m_connections.Add({7, site});
    stats.m_connections.Add({8, site});
    stats.SessionStarts().Set(7, MomentOf(10001, 60));
    stats.SessionStarts().Set(8, kUnknownMoment);
    CStateSettings settings;
    settings.timeFigures = true;
    return EncodeState(settings, {}, CStateLines{}, stats);
}

// What a run that goes on from `bytes` has of its sessions once connection 7,
// then 8, close at 00:03:00 of day 10001.
struct CGoneOn {
    CSiteSessions::CParts before, after;
    std::size_t starts = 0;
};
CGoneOn GoOn(const std::vector<std::uint8_t>& bytes) {
    CRunState state;
    std::string error;
    EXPECT_TRUE(state.Decode(bytes, error)) << error;
    CAccumulator stats;
    stats.Start(CHashKey::Random());
    CCountSettings settings;
    settings.timeFigures = true;
    stats.SetSettings(settings);
    state.Restore(stats);
    CGoneOn result;
    result.starts = stats.SessionStarts().size();
    const auto& sessions = stats.m_sites.GetByIndex(0).m_sessions;
    if (!sessions)
        return result;
    result.before = sessions->Parts();
    // 1 January 1997 is day 9862; day 10001 is 20 May 1997.
    for (const int number : {7, 8}) {
        const std::string line =
            "[5] Tue 20May97 00:03:00 (00000" + std::to_string(number) + ") Closing connection";
        stats.CloseSession(number, GetLineTimes(line, DecodeLine(line)));
    }
    result.after = sessions->Parts();
    return result;
}

// The open connections' start times go through a state; a state that kept
// none (of an earlier program) still loads, and its open connections count
// as open since an unknown moment: their sessions, when they close, untimed,
// and their number the peak, reached at an unknown moment.
TEST(RunStateTest, OpenConnectionsKeepTheirStartOrCountAsOfUnknownStart) {
    const std::vector<std::uint8_t> bytes = StateWithSessions();
    const CGoneOn kept = GoOn(bytes);
    EXPECT_EQ(kept.starts, 1u); // the unknown one is kept as none
    EXPECT_EQ(kept.before.open, 2u);
    EXPECT_EQ(kept.before.peak, 2u);
    EXPECT_EQ(kept.before.peakDay, 10001);
    EXPECT_EQ(kept.before.peakTime, 120);
    EXPECT_EQ(kept.before.lengths, std::vector<std::uint64_t>{30});
    EXPECT_EQ(kept.after.open, 0u);
    EXPECT_EQ(kept.after.lengths, (std::vector<std::uint64_t>{30, 120}));
    EXPECT_EQ(kept.after.untimed, 1u);

    Json old = Json::from_cbor(bytes);
    old.erase("connectionStarts");
    old["sites"][0].erase("sessions");
    const CGoneOn earlier = GoOn(Json::to_cbor(old));
    EXPECT_EQ(earlier.starts, 0u);
    EXPECT_EQ(earlier.before.open, 2u);
    EXPECT_EQ(earlier.before.peak, 2u);
    EXPECT_EQ(earlier.before.peakDay, kUnknownDay);
    EXPECT_EQ(earlier.before.peakTime, -1);
    EXPECT_EQ(earlier.after.open, 0u);
    EXPECT_TRUE(earlier.after.lengths.empty());
    EXPECT_EQ(earlier.after.untimed, 2u);

    const Json tree = Json::from_cbor(bytes);
    const struct {
        const char* name;
        const char* key;
        Json value;
    } damaged[] = {
        {"a start too few", "connectionStarts", Json::array({1})},
        {"a text as a start", "connectionStarts", Json::array({"x", nullptr})},
        {"a part of the sessions missing", "sessions", Json::array({0, 2, 2, 10001, 120})},
        {"a time of day past midnight", "sessions", Json::array({0, 2, 2, 10001, 86400, {}})},
    };
    for (const auto& c : damaged) {
        Json bad = tree;
        (std::string(c.key) == "sessions" ? bad["sites"][0][c.key] : bad[c.key]) = c.value;
        CRunState state;
        std::string error;
        EXPECT_FALSE(state.Decode(Json::to_cbor(bad), error)) << c.name;
    }
}

} // namespace
} // namespace orvelle
