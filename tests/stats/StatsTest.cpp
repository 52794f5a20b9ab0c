#include "stats/Stats.h"

#include "stats/NameSort.h"
#include "stats/ParallelCount.h"
#include "stats/Sessions.h"
#include "stats/Transfers.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace orvelle {
namespace {

// Takes the tallies out of `files`.
std::vector<std::pair<std::string, std::uint32_t>> Tallies(CFileList& files) {
    std::vector<std::pair<std::string, std::uint32_t>> tallies;
    // RemoveAll hands the tallies over already sorted and leaves the list empty, so sizes have to
    // be checked before this call.
    for (const auto& tally : files.RemoveAll())
        tallies.emplace_back(tally->m_name, tally->m_count);
    return tallies;
}

TEST(StatsTest, FileNamesAreCountedInByteOrder) {
    // Upper and lower case are different names, and "README" comes first because 'R' is 0x52 and
    // 'r' is 0x72. A name that is the beginning of another comes before it.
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
            site.m_files.Add(name);
        EXPECT_EQ(Tallies(site.m_files), c.tallies);
        EXPECT_TRUE(site.m_files.empty());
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
    // Removal returns the stored entry, so the site of a closed connection is still known to the
    // caller; a second removal of the same number yields nullopt.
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
            // AddHead returns an index counted from the oldest site, unlike the position GetAt
            // takes: with three sites, address(2) has index 2 but is GetAt(0). Later additions
            // leave the index unchanged.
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
        // The newest site has the highest index, so taking sites from the head leaves the indexes
        // of the remaining ones as they were.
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

// A few sites' addresses of 8 to 16 bytes are compared by their length and their first and
// last eight bytes: that finds what comparing every address in turn finds, for addresses that
// share those bytes but one in the middle, differ in length only, or are shorter or longer.
TEST(StatsTest, AFewSitesAreFoundAsByComparingEveryAddress) {
    const std::vector<std::string> addresses = {"",
                                                "1",
                                                "10.0.0.1",
                                                "10.0.0.2",
                                                "10.0.0.10",
                                                "10.0.1.10",
                                                "10.1.0.10",
                                                "192.168.0.10",
                                                "192.168.1.10",
                                                "192.168.0.100",
                                                "192.168.0.1",
                                                "192.168.100.100",
                                                "192.168.100.101",
                                                "192.168.100.1010",
                                                "1234567",
                                                "12345678",
                                                "1234567890123456",
                                                "1234567890123457",
                                                "2234567890123456",
                                                "12345678901234567",
                                                "12345678901234568",
                                                std::string("10.0\0.0.1", 8)};
    for (std::size_t count = 1; count <= 8; ++count) {
        for (std::size_t from = 0; from + count <= addresses.size(); from += 3) {
            CSiteList sites(CHashKey{7, 11});
            for (std::size_t i = from; i < from + count; ++i)
                if (sites.FindIndexInTurn(addresses[i]) == CSiteList::kNone)
                    sites.AddHead(std::make_unique<CSiteStats>(addresses[i]));
            for (const std::string& address : addresses) {
                ASSERT_EQ(sites.FindIndex(address), sites.FindIndexInTurn(address))
                    << count << " sites from " << from << ", " << address;
                // The same bytes in a longer text: only the address's own are read.
                const std::string padded = "(" + address + ")";
                ASSERT_EQ(sites.FindIndex(std::string_view(padded).substr(1, address.size())),
                          sites.FindIndexInTurn(address));
            }
        }
    }
}

// The median of the seconds, counted by value where it can be, is that of
// the seconds sorted: odd and even numbers of them, few and many, and the
// middle ones below, at and beyond the values that are counted.
TEST(StatsTest, TheMedianOfTheSecondsIsThatOfTheSecondsSorted) {
    const auto plain = [](std::vector<std::uint32_t> values) {
        std::sort(values.begin(), values.end());
        const std::size_t high = values.size() / 2;
        return values.size() % 2 != 0 ? double(values[high])
                                      : (double(values[high - 1]) + double(values[high])) / 2;
    };
    std::uint32_t state = 99;
    const auto next = [&] { return state = state * 1103515245u + 12345u; };
    const struct {
        std::size_t count;
        std::uint32_t small; // values below this...
        std::uint32_t large; // ...and, one in `every`, below this
        std::size_t every;
    } cases[] = {
        {1, 10, 10, 1},           {2, 10, 10, 1},
        {4095, 600, 600, 1},      {4096, 600, 600, 1},
        {5001, 600, 600, 1},      {5000, 3, 3, 1},
        {5000, 600, 1u << 20, 3}, {5000, 600, 1u << 20, 2},
        {5000, 65536, 65537, 2},  {5001, 1u << 20, 1u << 30, 1},
    };
    for (const auto& c : cases) {
        CSiteTransfers transfers;
        std::vector<std::uint32_t> values;
        for (std::size_t i = 0; i < c.count; ++i) {
            const std::uint32_t value =
                i % c.every == 0 && c.every > 1 ? next() % c.large : next() % c.small;
            values.push_back(value);
            transfers.Count(true, 1.0, value);
        }
        double median = -1;
        ASSERT_TRUE(transfers.MedianSeconds(median));
        EXPECT_EQ(median, plain(values)) << c.count << " " << c.small << " " << c.every;
    }
}

// The start times of open connections: set, set again, found and taken out
// in a scrambled order, as a plain map keeps them.
TEST(StatsTest, SessionStartsAgreeWithAMapUnderChurn) {
    // Numbers that crowd together, negative ones and kUnknownMoment among them;
    // numbers that share the places of the array, and many at once, which
    // make it grow to its most.
    const struct {
        std::uint32_t numbers;
        std::int32_t step, first;
    } cases[] = {{2000, 1, -100}, {3000, 4096, 0}, {300000, 1, 7}};
    for (const auto& c : cases) {
        CSessionStarts starts;
        std::map<std::int32_t, std::int64_t> plain;
        std::uint32_t state = 777;
        for (int step = 0; step < 200000; ++step) {
            state = state * 1103515245u + 12345u;
            const auto number =
                static_cast<std::int32_t>((state >> 8) % c.numbers) * c.step + c.first;
            const std::int64_t moment = (state >> 3) % 5 == 0 ? kUnknownMoment : step;
            if ((state >> 4) % 3 != 0) {
                starts.Set(number, moment);
                plain[number] = moment;
            } else {
                const auto kept = plain.find(number);
                const std::int64_t expected = kept == plain.end() ? kUnknownMoment : kept->second;
                if (kept != plain.end())
                    plain.erase(kept);
                ASSERT_EQ(starts.Take(number), expected) << step;
            }
            ASSERT_EQ(starts.size(), plain.size());
        }
        for (std::uint32_t i = 0; i < std::min(c.numbers, 5000u); ++i) {
            const std::int32_t number = static_cast<std::int32_t>(i) * c.step + c.first;
            const std::int64_t* found = starts.Find(number);
            ASSERT_EQ(found != nullptr, plain.count(number) == 1) << number;
            if (found) {
                EXPECT_EQ(*found, plain[number]) << number;
            }
        }
        starts.clear();
        EXPECT_EQ(starts.size(), 0u);
        EXPECT_EQ(starts.Find(plain.empty() ? 0 : plain.begin()->first), nullptr);
    }
}

TEST(StatsTest, ConnectionTableAgreesWithASetUnderChurn) {
    // Numbers that crowd the same slots, opened and closed in a scrambled order;
    // closed by Remove and by RemoveSite in turn.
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
            std::optional<CConnectionEntry> removed;
            if (step % 2 == 0) {
                removed = connections.Remove(number);
            } else if (const std::uint32_t site = connections.RemoveSite(number);
                       site != CConnectionList::kEmpty) {
                removed = CConnectionEntry{number, site};
            }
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

TEST(StatsTest, ConnectionsThatShareAPlaceStayExact) {
    // Numbers that share a place of the array by their low bits (at its
    // first size and later ones), negative and extreme numbers, and numbers
    // used again: an open connection is found, with its own site, until it
    // closes, wherever it was put.
    constexpr auto kPlaces = static_cast<std::int32_t>(CConnectionList::kFirstPlaces);
    constexpr std::int32_t kFar = 1 << 20; // beyond the largest array
    constexpr bool kOpen = true, kClose = false;
    struct CStep {
        bool open;
        std::int32_t number;
    };
    const struct {
        const char* name;
        std::vector<CStep> steps;
    } cases[] = {
        {"the placed one closes first",
         {{kOpen, 7},
          {kOpen, 7 + kPlaces},
          {kOpen, 7 + 2 * kPlaces},
          {kClose, 7},
          {kOpen, 7},
          {kClose, 7},
          {kClose, 7 + kPlaces},
          {kOpen, 7 + kPlaces}}},
        {"the spilled one closes first",
         {{kOpen, 7},
          {kOpen, 7 + kPlaces},
          {kClose, 7 + kPlaces},
          {kClose, 7 + kPlaces},
          {kOpen, 7 + kPlaces},
          {kClose, 7}}},
        {"negative numbers",
         {{kOpen, -1},
          {kOpen, kPlaces - 1},
          {kClose, -1},
          {kOpen, -kPlaces - 1},
          {kClose, kPlaces - 1}}},
        {"extremes",
         {{kOpen, INT32_MAX}, {kOpen, INT32_MIN}, {kOpen, 0}, {kClose, INT32_MIN}, {kOpen, -1}}},
        {"far apart",
         {{kOpen, 5},
          {kOpen, 5 + kFar},
          {kOpen, 5 + 2 * kFar},
          {kClose, 5},
          {kClose, 5 + kFar},
          {kOpen, 5},
          {kOpen, 5 + kFar}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CConnectionList connections;
        std::map<std::int32_t, std::uint32_t> open;
        std::uint32_t site = 0;
        for (const CStep& step : c.steps) {
            // Others open before each step, so that the array grows between
            // the steps.
            for (int i = 0; i < 700; ++i, ++site) {
                const std::int32_t other = 3 * kFar + static_cast<std::int32_t>(site) * 3;
                connections.Add({other, site});
                open[other] = site;
            }
            if (step.open) {
                ASSERT_EQ(connections.Find(step.number), nullptr) << step.number;
                connections.Add({step.number, ++site});
                open[step.number] = site;
            } else {
                const std::optional<CConnectionEntry> removed = connections.Remove(step.number);
                ASSERT_EQ(removed.has_value(), open.count(step.number) == 1) << step.number;
                if (removed) {
                    EXPECT_EQ(*removed, (CConnectionEntry{step.number, open[step.number]}));
                }
                open.erase(step.number);
            }
            for (const auto& [number, at] : open) {
                const CConnectionEntry* found = connections.Find(number);
                ASSERT_NE(found, nullptr) << number;
                EXPECT_EQ(*found, (CConnectionEntry{number, at}));
            }
            ASSERT_EQ(connections.GetCount(), open.size());
        }
        std::map<std::int32_t, std::uint32_t> taken;
        for (const CConnectionEntry& entry : connections.RemoveAll())
            EXPECT_TRUE(taken.emplace(entry.m_number, entry.m_site).second) << entry.m_number;
        EXPECT_EQ(taken, open);
        EXPECT_TRUE(connections.IsEmpty());
        EXPECT_EQ(connections.Find(c.steps.front().number), nullptr);
    }
}

TEST(StatsTest, ManyFileNamesKeepTheirCounts) {
    CSiteStats site("a");
    // Round 1 adds every name, round 2 the even numbers and round 3 the multiples of 3. So file-1
    // ends with 1, file-4 with 2 and file-0 with 3, and the later rounds bring no new names.
    for (int round = 1; round <= 3; ++round)
        for (int i = 0; i < 100000; i += round)
            site.m_files.Add("/pub/file-" + std::to_string(i));
    EXPECT_EQ(site.m_files.size(), 100000u);
    const auto tallies = Tallies(site.m_files);
    ASSERT_EQ(tallies.size(), 100000u);
    // Strictly ascending names prove both the order and that no name was tallied twice. The order
    // is by bytes, so file-10 comes before file-2.
    for (std::size_t i = 1; i < tallies.size(); ++i)
        ASSERT_LT(tallies[i - 1].first, tallies[i].first);
    EXPECT_EQ(tallies.front(), (std::pair<std::string, std::uint32_t>{"/pub/file-0", 3}));
    EXPECT_TRUE(site.m_files.empty());
}

// The first names taken out are those of taking them all, in their order
// and with their counts, for any number of them.
TEST(StatsTest, TheFirstNamesAreThoseOfAllNames) {
    // Names added out of their order, some more than once.
    const auto fill = [](CFileList& files) {
        for (int i = 0; i < 5000; ++i)
            for (int time = 0; time <= i % 3; ++time)
                files.Add("/in/" + std::to_string(i * 7919 % 5000));
    };
    CFileList all;
    fill(all);
    const auto sorted = Tallies(all);
    ASSERT_EQ(sorted.size(), 5000u);
    for (const std::size_t most : {0, 1, 999, 4999, 5000, 6000}) {
        CFileList files;
        fill(files);
        std::vector<std::pair<std::string, std::uint32_t>> first;
        for (const auto& tally : files.RemoveFirst(most))
            first.emplace_back(tally->m_name, tally->m_count);
        const auto expected = static_cast<std::ptrdiff_t>(std::min(most, sorted.size()));
        EXPECT_EQ(first, std::vector(sorted.begin(), sorted.begin() + expected)) << most;
        EXPECT_TRUE(files.empty());
    }
    // And all of them visited where they lie, in the same order.
    CFileList files;
    fill(files);
    std::vector<std::pair<std::string, std::uint32_t>> visited;
    files.RemoveAllInOrder(
        [&](std::string_view name, std::uint32_t count) { visited.emplace_back(name, count); });
    EXPECT_EQ(visited, sorted);
    EXPECT_TRUE(files.empty());
}

// Sorting names eight bytes at a time orders them as comparing the names
// does: names that end inside eight bytes, zero bytes that look like the
// padding past an end, bytes above 0x7f, long shared beginnings, and lists
// long enough for every way through.
TEST(StatsTest, NamesSortedByChunksAreInTheOrderOfComparedNames) {
    using namespace std::string_literals;
    const auto check = [](std::vector<std::string> names) {
        std::vector<std::size_t> plain(names.size()), chunked(names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            plain[i] = chunked[i] = i;
        const auto nameOf = [&](std::size_t i) { return std::string_view(names[i]); };
        SortByNamePlain(plain, nameOf);
        SortByName(chunked, nameOf);
        EXPECT_EQ(chunked, plain);
    };
    check({});
    check({"only"});
    check({"", "a", "a\0"s, "a\0\0\0\0\0\0\0"s, "a\0\0\0\0\0\0\0\0"s, "a\0\0\0\0\0\0\0b"s, "ab",
           "\x80", "\xff\xff", "\x7f", "abcdefgh", "abcdefghi", "abcdefg", "abcdefgh\0"s});
    std::vector<std::string> shared, mixed, numbered;
    const std::string prefix(100, 'p');
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    std::set<std::string> seen;
    while (mixed.size() < 5000) {
        std::string name(next() % 20, '\0');
        for (char& c : name)
            c = static_cast<char>("\0a\x80\xff/b"[next() % 6]);
        if (seen.insert(name).second)
            mixed.push_back(name);
    }
    for (int i = 0; i < 3000; ++i) {
        shared.push_back(prefix + std::to_string(i * 7919 % 3000));
        numbered.push_back("/incoming/user" + std::to_string(i % 7) + "/file-" +
                           std::to_string(i * 31 % 3000) + ".zip");
    }
    check(mixed);
    check(shared);
    check(numbered);
}

// Counting in batches gives the tallies of counting at once, across the lists
// of several sites, and reads no name after the flush that counts it: the
// text is overwritten then, as a recycled block's would be.
TEST(StatsTest, BatchedNamesAreCountedAsAtOnce) {
    // 400 is a multiple of each interval, so the last names are flushed inside the loop, before
    // the batches end.
    for (const std::size_t flushEvery : {std::size_t{1}, std::size_t{5}, std::size_t{40}}) {
        SCOPED_TRACE(flushEvery);
        std::vector<CFileList> batched(3, CFileList(CHashKey{3, 5}));
        std::vector<CFileList> direct(3, CFileList(CHashKey{3, 5}));
        CFileCounter counter;
        counter.BeginBatches();
        std::vector<std::string> texts;
        // If the vector grew, the strings would move and the counter could be left with dangling
        // views, so the capacity must cover the whole loop.
        texts.reserve(400); // the names are viewed where they lie
        std::size_t flushedUpTo = 0;
        for (std::size_t i = 0; i < 400; ++i) {
            // 7 and 23 have no common factor, so the names run through all 23 numbers before
            // repeating: 0, 7, 14, 21, 5 and so on. Each of the three lists meets every name
            // several times.
            texts.push_back("/pub/" + std::to_string(i * 7 % 23) + ".zip");
            counter.Count(batched[i % 3], texts.back());
            direct[i % 3].Add(texts.back());
            if ((i + 1) % flushEvery == 0) {
                counter.Flush();
                // The text is replaced at the same length, so a view kept too long would read '#'
                // characters and produce a tally that the direct lists lack.
                for (; flushedUpTo <= i; ++flushedUpTo)
                    texts[flushedUpTo].assign(texts[flushedUpTo].size(), '#');
            }
        }
        counter.EndBatches();
        // No Flush follows this call, so the name reaches the tallies only if EndBatches really
        // switched the counter back to direct counting.
        counter.Count(batched[0], "/after"); // at once now
        direct[0].Add("/after");
        for (std::size_t site = 0; site < 3; ++site)
            EXPECT_EQ(Tallies(batched[site]), Tallies(direct[site])) << site;
    }
}

// A reader numbers a block's names all at once, fetching its tables ahead: that gives the
// numbers of naming them one after another, with names new and known, alike up to their last
// bytes, and the table growing in the middle of a batch.
TEST(StatsTest, NamesNumberedAllAtOnceAreNumberedAsOneByOne) {
    std::vector<std::string> names;
    for (int i = 0; i < 6000; ++i) {
        const int k = i * 7919 % 2500; // each name four times or so, in no order
        names.push_back("/pub/" + std::string(k % 3 * 20, 'x') + std::to_string(k / 5) +
                        (k % 5 == 0 ? ".tar.gz" : ".zip"));
    }
    for (const std::size_t batch :
         {std::size_t{1}, std::size_t{9}, std::size_t{700}, names.size()}) {
        SCOPED_TRACE(batch);
        CNameTally oneByOne(CHashKey{3, 5}), allAtOnce(CHashKey{3, 5});
        std::vector<std::uint32_t> numbers(names.size(), UINT32_MAX);
        for (std::size_t from = 0; from < names.size(); from += batch) {
            const std::size_t count = std::min(batch, names.size() - from);
            allAtOnce.NumberAll(
                count, [&](std::size_t i) { return std::string_view(names[from + i]); },
                [&](std::size_t i, std::uint32_t number) { numbers[from + i] = number; });
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(numbers[i], oneByOne.Number(names[i])) << names[i];
    }
}

} // namespace
} // namespace orvelle
