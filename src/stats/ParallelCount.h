// Counting with reader threads. The readers read, mark the line ends and
// decode each block into records, and find the login kind of every line that
// follows a connection line. The run's thread walks the records in the order
// of the log and counts them by the one rule, CAccumulator::Count: the
// connections, the sites' and days' figures and the summary, every sum added
// in the order of the log as on one processor, so that no figure depends on
// how the log was cut into blocks. Only the names of the files it counted go
// back with their block, as a record index and a site index each, to the
// reader that decoded it, which counts them into a tally of its own while the
// block is still in its cache. The tallies of names merge name by name at the
// end of the run, in any order, into the sites' file lists.
#pragma once

#include "platform/Prefetch.h"
#include "read/LinePipeline.h"
#include "stats/Accumulator.h"
#include "stats/HashTable.h"
#include "stats/Stats.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// The downloads that one reader counted. The names it meets are numbered as
// it decodes them, while their text is in its cache; the downloads are
// counted by site index and name number once the run has told which count.
class CNameTally {
public:
    explicit CNameTally(const CHashKey& key) noexcept : m_key(key) {}

    // The number of `name`, which is given one when it has none yet.
    std::uint32_t Number(std::string_view name) { return Number(name, HashText(m_key, name)); }
    // The numbers of `count` names at once into `numbers`, as Number gives
    // them one after another: the names hashed first, and each one's slot
    // and stored name fetched a few names ahead of its turn, so that the
    // processor waits for no memory (the tables outgrow its caches).
    // `nameOf(i)` gives the i-th name, and `give(i, number)` takes its number.
    template <class NameOf, class Give> void NumberAll(std::size_t count, NameOf nameOf, Give give);
    // Counts a download of the name numbered `name` at the site of index
    // `site` in the run's site list.
    void Count(std::uint32_t site, std::uint32_t name);
    // Adds every download to the lists that `listOf` gives of the sites of
    // `sites` (their file lists), whose indexes these are and whose names are
    // hashed with this tally's key.
    void MergeInto(CSiteList& sites) const {
        MergeInto(sites, [](CSiteStats& site) -> CFileList& { return site.m_files; });
    }
    template <class ListOf> void MergeInto(CSiteList& sites, ListOf listOf) const;
    // The same of every tally of `tallies`, with room made for them all
    // first; each tally is emptied once merged, so that its memory and the
    // lists' are not held at once.
    template <class ListOf>
    static void MergeAll(std::vector<CNameTally>& tallies, CSiteList& sites, ListOf listOf);
    // Forgets every name and gives the memory back.
    void Clear() noexcept {
        std::string().swap(m_text);
        std::vector<CName>().swap(m_names);
        m_numbers.Clear();
        m_counts.Clear();
        std::vector<std::uint64_t>().swap(m_hashes);
    }

private:
    // A name's slot: the upper half of its hash, then its number plus one.
    struct NameTraits {
        using Slot = std::uint64_t;
        static constexpr Slot kEmpty = 0;
        static bool IsEmpty(Slot slot) noexcept { return slot == 0; }
        static constexpr std::size_t kFirstSize = 256;
    };
    // A download's slot at another site: the site index and the name's
    // number, and how often.
    struct CCount {
        std::uint64_t key;
        std::uint32_t count;
    };
    struct CountTraits {
        using Slot = CCount;
        static constexpr Slot kEmpty{UINT64_MAX, 0};
        static bool IsEmpty(const Slot& slot) noexcept { return slot.key == UINT64_MAX; }
        static constexpr std::size_t kFirstSize = 256;
    };
    static std::uint64_t HashOfKey(std::uint64_t key) noexcept {
        const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
        return mixed ^ mixed >> 29;
    }
    std::string_view NameAt(std::uint32_t number) const noexcept {
        return std::string_view(m_text).substr(m_names[number].offset, m_names[number].length);
    }
    // Number, of a name whose HashText is `hash`.
    std::uint32_t Number(std::string_view name, std::uint64_t hash);

    CHashKey m_key;
    // A name, and its downloads at the first site that counted it, which
    // most names never leave; those at other sites are in m_counts.
    struct CName {
        std::uint64_t hash;
        std::size_t offset;
        std::size_t length;
        std::uint32_t site = kNoSite;
        std::uint32_t count = 0;
    };
    static constexpr std::uint32_t kNoSite = UINT32_MAX;
    std::string m_text; // the names one after another
    std::vector<CName> m_names;
    CHashTable<NameTraits> m_numbers;
    CHashTable<CountTraits> m_counts;
    std::vector<std::uint64_t> m_hashes; // NumberAll's, kept for its next call
};

// What the readers and the run's walk keep with each block.
struct CSpineNotes final : CBlockNotes {
    // The login kind of the block's first line, for a connection on the last
    // line of the block before.
    LoginKind first = LoginKind::User;
    // By record, where names are counted: the number of a sent file's name
    // in the reader's CNameTally, or of a received file's in its tally of
    // uploads.
    std::vector<std::uint32_t> names;
    // The downloads counted, and the uploads where they are, for the reader
    // (the record's kind tells which).
    struct CNamed {
        std::uint32_t record;
        std::uint32_t site;
    };
    std::vector<CNamed> named;
};

// The run's walk through the decoded blocks, in the order of the log: as
// CBlockWalk (stats/LineSources.h), with the login kinds that the readers
// found and the names handed back to them.
class CSpineWalk {
public:
    CSpineWalk(CLinePipeline& lines, CAccumulator& stats);

    bool HasLine() { return m_index != m_lineTotal || NextBlock(); }
    std::string_view NextLine() const noexcept { return m_block->GetLine(m_index); }
    // Counts the driver's lines from the next one on, as Take and Count or
    // CAccumulator::CountOther would one after another, at most `most` of
    // them (at least one) and none beyond the block of the next line, which
    // there must be (HasLine); gives how many it counted. Out of line, so
    // that Count is inlined at this one place whichever places call it.
    std::size_t CountStretch(std::size_t most);
    // CAccumulator::Count opens connections inline here, at its one place.
    static constexpr bool kInlineConnections = true;
    void Count(const CLineRecord& record) {
        const CLineBlock& block = *m_block;
        m_counting = &record;
        m_stats.Count(
            *this, record, block.GetText(record), [&] { return m_stats.DayIndexOf(block, record); },
            [&]() -> const CLineTimes& { return block.GetTimes(record); });
    }

    // The look-ahead's side of CAccumulator::Count.
    bool ReadAhead(LoginKind& kind) {
        if (m_index != m_lineTotal) {
            kind = m_counting->after;
            return true;
        }
        if (!NextBlock())
            return false;
        kind = m_notes->first;
        return true;
    }
    void EndReadAhead(bool consumed) noexcept {
        if (consumed)
            Step();
    }
    void CountName(CAccumulator&, std::uint32_t site, std::string_view) {
        m_notes->named.push_back({CountingIndex(), site});
    }
    void CountUpload(CAccumulator&, std::uint32_t site, std::string_view) {
        m_notes->named.push_back({CountingIndex(), site});
    }
    // Gives back the blocks still held, once the run is over.
    void End();

    bool AtEnd() const noexcept { return m_block == nullptr; }
    std::uint64_t GetLinesCut() const noexcept { return m_linesCut; }
    std::uint64_t GetProgress() const noexcept {
        return m_block && m_index > 0 ? m_block->GetProgress(m_index - 1)
                                      : m_lastBlock->GetProgress(m_lastIndex);
    }
    std::string_view GetLastLine() const noexcept { return m_lastBlock->GetLine(m_lastIndex); }

private:
    template <class Walk> friend std::size_t CountStretchOf(Walk&, std::size_t);
    bool NextBlock();
    // The record of the next line, which has one.
    const CLineRecord* TakeRecord() noexcept { return Step(); }
    const CLineRecord* Step() noexcept {
        const CLineRecord* record = nullptr;
        if (m_nextRecord != m_recordsEnd && m_nextRecord->line == m_index) {
            record = m_nextRecord++;
#if defined(__GNUC__)
            // What a later record will read: the address of a connection,
            // which its reader left in another processor's cache, and the
            // slot of its connection.
            if (m_nextRecord < m_aheadEnd) {
                const CLineRecord& later = m_nextRecord[kAhead];
                if (later.kind == LineKind::Connection) {
                    // Its first and last bytes, which may lie on two lines of
                    // the cache.
                    __builtin_prefetch(m_text + later.textOffset);
                    __builtin_prefetch(m_text + later.textOffset + later.textLength);
                }
                m_stats.m_connections.Prefetch(later.number);
            }
#endif
        }
        ++m_index;
        return record;
    }
    void Enter() noexcept;
    std::uint32_t CountingIndex() const noexcept {
        return static_cast<std::uint32_t>(m_counting - m_firstRecord);
    }

    static constexpr std::ptrdiff_t kAhead = 8;

    CLinePipeline& m_lines;
    CAccumulator& m_stats;
    std::unique_ptr<CLineBlock> m_block;
    CSpineNotes* m_notes = nullptr; // of m_block
    const char* m_text = nullptr;   // of m_block
    std::unique_ptr<CLineBlock> m_previous;
    std::size_t m_index = 0;
    std::size_t m_lineTotal = 0;
    const CLineRecord* m_nextRecord = nullptr;
    const CLineRecord* m_recordsEnd = nullptr;
    const CLineRecord* m_aheadEnd = nullptr; // the first with no record kAhead after it
    // The record counted, of m_block; its index is worked out only where a
    // connection or a name asks for it.
    // The record counted, of m_block; its index is worked out only where a
    // connection or a name asks for it.
    const CLineRecord* m_counting = nullptr;
    const CLineRecord* m_firstRecord = nullptr; // of m_block
    const CLineBlock* m_lastBlock = nullptr;
    std::size_t m_lastIndex = 0;
    std::uint64_t m_linesCut = 0;
};

// A run's reading and counting with `threads` readers (at least one) into
// `stats`, whose settings and key are those of the run.
class CParallelCount final : public CBlockWork {
public:
    CParallelCount(CLogFile& file, const CDateFilter& filter, unsigned threads,
                   std::function<bool()> keepGoing, CAccumulator& stats);

    CSpineWalk& Walk() noexcept { return *m_walk; }
    // Once the walk is over: the readers count what they still hold, and
    // their names go to the sites. Rethrows what ended a reader.
    void Finish();
    // Ends the reading without counting the rest (a run that stopped).
    void Stop();

    void Decoded(CLineBlock& block, unsigned reader) override;
    void Returned(CLineBlock& block, unsigned reader) override;

private:
    CAccumulator& m_stats;
    const bool m_saveNames;
    // Whether the uploads are counted by name (with the time figures).
    const bool m_uploadNames;
    std::vector<CNameTally> m_tallies; // by reader, the run's own last
    std::vector<CNameTally> m_uploads; // the same of the uploads
    // By reader: the records of the sent files of the block it decodes, and
    // of the received ones.
    std::vector<std::vector<std::uint32_t>> m_sent;
    std::vector<std::vector<std::uint32_t>> m_received;
    CLinePipeline m_lines;
    std::unique_ptr<CSpineWalk> m_walk;
};

template <class ListOf>
void CNameTally::MergeAll(std::vector<CNameTally>& tallies, CSiteList& sites, ListOf listOf) {
    // Room made first for the names of each site, which the lists would
    // otherwise make by hashing every name again as they grow (a name that
    // several tallies hold takes room more than once).
    std::vector<std::pair<std::size_t, std::size_t>> room; // names and bytes, by site
    for (const CNameTally& tally : tallies)
        for (const CName& name : tally.m_names)
            if (name.site != kNoSite) {
                if (name.site >= room.size())
                    room.resize(name.site + 1);
                ++room[name.site].first;
                room[name.site].second += name.length;
            }
    for (std::uint32_t site = 0; site < room.size(); ++site)
        if (room[site].first > 0)
            listOf(sites.GetByIndex(site)).Reserve(room[site].first, room[site].second);
    for (CNameTally& tally : tallies) {
        tally.MergeInto(sites, listOf);
        tally.Clear();
    }
}

template <class ListOf> void CNameTally::MergeInto(CSiteList& sites, ListOf listOf) const {
    // Each name's slot in its list fetched a few names ahead, and the record
    // it names once that is at hand.
    constexpr std::size_t kSlotAhead = 16;
    constexpr std::size_t kRecordAhead = 8;
    const auto fetch = [&](std::size_t at, bool record) {
        if (at < m_names.size() && m_names[at].site != kNoSite) {
            const CFileList& list = listOf(sites.GetByIndex(m_names[at].site));
            if (record)
                list.PrefetchRecord(m_names[at].hash);
            else
                list.PrefetchSlot(m_names[at].hash);
        }
    };
    for (std::uint32_t name = 0; name < m_names.size(); ++name) {
        fetch(name + kSlotAhead, false);
        fetch(name + kRecordAhead, true);
        if (m_names[name].site != kNoSite)
            listOf(sites.GetByIndex(m_names[name].site))
                .Add(NameAt(name), m_names[name].hash, m_names[name].count);
    }
    m_counts.ForEach([&](const CCount& slot) {
        const auto name = static_cast<std::uint32_t>(slot.key);
        listOf(sites.GetByIndex(static_cast<std::uint32_t>(slot.key >> 32)))
            .Add(NameAt(name), m_names[name].hash, slot.count);
    });
}

template <class NameOf, class Give>
void CNameTally::NumberAll(std::size_t count, NameOf nameOf, Give give) {
    // How many names ahead a name's slot is read, and its stored name's place
    // with it, and how many ahead that name's bytes are fetched.
    constexpr std::size_t kSlotAhead = 16;
    constexpr std::size_t kNameAhead = 8;
    m_hashes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_hashes[i] = HashText(m_key, nameOf(i));
        Prefetch(m_numbers.Home(m_hashes[i]));
    }
    // Where a name's number most likely lies: the number in its home slot,
    // when the tag there is its own.
    const auto homeName = [&](std::size_t i) -> const CName* {
        const std::uint64_t* home = m_numbers.Home(m_hashes[i]);
        if (!home || *home == 0 || *home >> 32 != m_hashes[i] >> 32)
            return nullptr;
        return &m_names[static_cast<std::uint32_t>(*home) - 1];
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kSlotAhead < count)
            if (const CName* name = homeName(i + kSlotAhead))
                Prefetch(name);
        if (i + kNameAhead < count)
            if (const CName* name = homeName(i + kNameAhead))
                Prefetch(m_text.data() + name->offset);
        give(i, Number(nameOf(i), m_hashes[i]));
    }
}

} // namespace orvelle
