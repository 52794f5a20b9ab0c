// The statistics of one run: the open connections, the totals per site and,
// per site, the tallies of downloaded file names. Each list owns its records;
// whoever removes a record from a list owns it.
#pragma once

#include "platform/Hash.h"
#include "platform/Kernels.h"
#include "platform/Prefetch.h"
#include "stats/Days.h"
#include "stats/HashTable.h"
#include "stats/Hours.h"
#include "stats/Sessions.h"
#include "stats/Transfers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// An open connection: its number and where its site's record lies in the
// run's site list (CSiteList::GetByIndex), in eight bytes, so that a table of
// many open connections stays small.
struct CConnectionEntry {
    std::int32_t m_number = 0;
    std::uint32_t m_site = 0;
    friend bool operator==(const CConnectionEntry&, const CConnectionEntry&) = default;
};
static_assert(sizeof(CConnectionEntry) == 8);

// One downloaded file name of one site.
struct CFileTally {
    explicit CFileTally(std::string_view name) : m_name(name) {}

    std::string m_name;
    std::uint32_t m_count = 1;
};

// The tallies of one site, at most one per name, handed out in ascending byte
// order of their names: upper case before lower case, a name before every
// longer name that begins with it. Counting finds a name by its hash in a
// compact table: each name's count, length and bytes lie together in one
// string, and a slot of eight bytes per place holds part of the hash and
// where the name lies, so that the names a site serves stay in the
// processor's caches. The order is made once, when the tallies are taken out.
class CFileList {
public:
    // Names are hashed with `key`.
    explicit CFileList(const CHashKey& key = CHashKey::Process()) noexcept : m_key(key) {}

    const CHashKey& GetKey() const noexcept { return m_key; }
    // Counts one download of `name`.
    void Add(std::string_view name) { Add(name, HashText(m_key, name)); }
    // The same with the name's HashText under this list's key, `count` times.
    void Add(std::string_view name, std::uint64_t hash, std::uint32_t count = 1);
    // Makes room for `names` more names of `bytes` bytes in all.
    void Reserve(std::size_t names, std::size_t bytes);
    // Adds the tallies of `other`, name by name.
    void Merge(const CFileList& other);
    // Asks the processor to fetch what counting a name of this hash reads
    // first: its slot, then, once that is at hand, the record it names.
    void PrefetchSlot(std::uint64_t hash) const noexcept {
        if (const std::uint64_t* slot = m_slots.Home(hash))
            Prefetch(slot);
    }
    void PrefetchRecord(std::uint64_t hash) const noexcept {
        const std::uint64_t* slot = m_slots.Home(hash);
        if (slot && *slot != 0 && *slot >> kOffsetBits == hash >> kOffsetBits)
            Prefetch(m_records.data() + (*slot & kOffsetMask) - 1);
    }
    bool empty() const noexcept { return m_slots.empty(); }
    std::size_t size() const noexcept { return m_slots.size(); }
    // Takes every tally out, in ascending order of their names.
    std::vector<std::unique_ptr<CFileTally>> RemoveAll() { return RemoveFirst(SIZE_MAX); }
    // The same of the first `most` names only; the others are dropped
    // unsorted.
    std::vector<std::unique_ptr<CFileTally>> RemoveFirst(std::size_t most);
    // The same as RemoveAll, each name with its count given to `visit(name,
    // count)` where it lies, before the list is emptied.
    template <class Visit> void RemoveAllInOrder(Visit visit) {
        for (const std::size_t record : SortedRecords(SIZE_MAX))
            visit(NameAt(record), CountAt(record));
        Clear();
    }
    // Visits every name with its count, in the order the names were first
    // counted, the list left as it is.
    template <class Visit> void ForEachName(Visit visit) const {
        for (std::size_t record = 0; record < m_records.size();
             record += kHeaderSize + NameAt(record).size())
            visit(NameAt(record), CountAt(record));
    }

private:
    // A slot: the upper 16 bits of the name's hash, then the offset of its
    // record plus one in 48 bits, more than any process can hold; 0 when
    // empty.
    static constexpr unsigned kOffsetBits = 48;
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
    struct SlotTraits {
        using Slot = std::uint64_t;
        static constexpr Slot kEmpty = 0;
        static bool IsEmpty(Slot slot) noexcept { return slot == 0; }
        static constexpr std::size_t kFirstSize = 64;
    };
    // A record: the count (32 bits), the name's length (64 bits), the name.
    static constexpr std::size_t kCountSize = 4;
    static constexpr std::size_t kHeaderSize = kCountSize + 8;
    std::uint32_t CountAt(std::size_t record) const noexcept;
    std::string_view NameAt(std::size_t record) const noexcept;
    // Empties the list and gives its memory back.
    void Clear() noexcept;
    // The records of the first `most` names, in ascending order of them.
    std::vector<std::size_t> SortedRecords(std::size_t most) const;

    CHashKey m_key;
    std::string m_records;
    CHashTable<SlotTraits> m_slots;
};

// Counts downloads into the file lists of sites. While it batches, the names
// wait, their text where it lies, and are counted a batch at a time: the
// slots are asked for as the names come, their records before the batch is
// counted, so that the processor waits for memory once per batch rather than
// twice per name.
class CFileCounter {
public:
    // Counts one download of `name` into `list`, at once or in the batch.
    void Count(CFileList& list, std::string_view name) {
        Count(list, name, HashText(list.GetKey(), name));
    }
    // The same with the name's HashText under the list's key.
    void Count(CFileList& list, std::string_view name, std::uint64_t hash) {
        if (!m_batching) {
            list.Add(name, hash);
            return;
        }
        m_batch[m_waiting] = {&list, hash, name};
        list.PrefetchSlot(hash);
        if (++m_waiting == m_batch.size())
            Flush();
    }
    // From now on names wait in batches: the text of every name counted
    // must stay where it lies until the next Flush or EndBatches.
    void BeginBatches() noexcept { m_batching = true; }
    // Counts the names waiting.
    void Flush();
    // Counts the names waiting and every later name at once.
    void EndBatches() {
        Flush();
        m_batching = false;
    }

private:
    struct CWaiting {
        CFileList* list = nullptr;
        std::uint64_t hash = 0;
        std::string_view name;
    };
    std::array<CWaiting, 16> m_batch;
    std::size_t m_waiting = 0;
    bool m_batching = false;
};

// The totals of one site.
class CSiteStats {
public:
    // The names of its files are hashed with `key`.
    explicit CSiteStats(std::string_view address, const CHashKey& key = CHashKey::Process())
        : m_address(address), m_files(key) {}

    const std::string m_address;
    double m_kbDownloaded = 0.0;
    double m_kbUploaded = 0.0;
    std::uint32_t m_visitors = 0;  // not anonymous
    std::uint32_t m_anonymous = 0; // anonymous, or closed before logging in
    CFileList m_files;
    // The same figures day by day, and the number of downloads and uploads.
    CSiteDays m_days;
    // By hour and weekday, where the run counts them (CCountSettings::timeFigures);
    // made with the site's first line that counts in an hour.
    std::unique_ptr<CSiteHours> m_hours;
    // Its transfers one by one, counted as the hours are.
    std::unique_ptr<CSiteTransfers> m_transfers;
    // Its sessions, counted as the hours are; made with its first connection.
    std::unique_ptr<CSiteSessions> m_sessions;
    // The names of the files it received and how often, counted as the hours
    // are and only where names are saved; made with its first upload.
    std::unique_ptr<CFileList> m_uploads;
};

// Open connections by number. Connection numbers are short runs of digits
// that the server hands out one after another, so that the open ones lie
// close together: each has its place in an array by its number's low bits,
// where a lookup costs one compare, and the few whose place is taken by
// another open number go to a hashed table beside it. The array grows with
// the connections open at once, up to kMostPlaces.
class CConnectionList {
public:
    const CConnectionEntry* Find(std::int32_t number) const noexcept {
        if (!m_places.empty()) {
            const CConnectionEntry& place = m_places[PlaceOf(number)];
            if (place.m_number == number && place.m_site != kEmpty)
                return &place;
        }
        if (m_spilled.empty())
            return nullptr;
        return m_spilled.Find(HashOf(number), [number](const CConnectionEntry& slot) {
            return slot.m_number == number;
        });
    }
    // Asks the processor to fetch the place where a lookup of `number` starts.
    void Prefetch(std::int32_t number) const noexcept {
        if (!m_places.empty())
            orvelle::Prefetch(&m_places[PlaceOf(number)]);
    }
    // Opens a connection whose number is not open yet.
    void Add(CConnectionEntry entry) {
        // The array keeps at most half of its places taken, and so most
        // numbers in their own place.
        if (GetCount() >= m_growAt)
            Grow();
        CConnectionEntry& place = m_places[PlaceOf(entry.m_number)];
        if (place.m_site != kEmpty)
            return Spill(entry);
        place = entry;
        ++m_placed;
    }
    // Closes the connection of `number`: the index of its site, or kEmpty
    // when none is open. A plain number, which leaves nothing for the
    // processor to put together in memory.
    std::uint32_t RemoveSite(std::int32_t number) noexcept {
        if (!m_places.empty()) {
            CConnectionEntry& place = m_places[PlaceOf(number)];
            if (place.m_number == number && place.m_site != kEmpty) {
                const std::uint32_t site = place.m_site;
                place = kNoEntry;
                --m_placed;
                return site;
            }
        }
        if (m_spilled.empty())
            return kEmpty;
        const auto spilled = m_spilled.Remove(
            HashOf(number),
            [number](const CConnectionEntry& slot) { return slot.m_number == number; }, SlotHash);
        return spilled ? spilled->m_site : kEmpty;
    }
    // The same as its entry, or nothing when none is open.
    std::optional<CConnectionEntry> Remove(std::int32_t number) noexcept {
        const std::uint32_t site = RemoveSite(number);
        if (site == kEmpty)
            return std::nullopt;
        return CConnectionEntry{number, site};
    }
    // Takes every entry out, in no particular order.
    std::vector<CConnectionEntry> RemoveAll();
    // The open connections, the list left as it is, in no particular order.
    std::vector<CConnectionEntry> Entries() const;
    std::size_t GetCount() const noexcept { return m_placed + m_spilled.size(); }
    bool IsEmpty() const noexcept { return GetCount() == 0; }

    // The site index that marks an empty slot; no site list grows so far.
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    // The places of the array at first and at most (8 bytes each).
    static constexpr std::size_t kFirstPlaces = 4096;
    static constexpr std::size_t kMostPlaces = std::size_t{1} << 18;

private:
    static constexpr CConnectionEntry kNoEntry{0, kEmpty};
    struct SlotTraits {
        using Slot = CConnectionEntry;
        static constexpr Slot kEmpty{0, CConnectionList::kEmpty};
        static bool IsEmpty(const Slot& slot) noexcept {
            return slot.m_site == CConnectionList::kEmpty;
        }
        static constexpr std::size_t kFirstSize = 64;
    };
    std::size_t PlaceOf(std::int32_t number) const noexcept {
        return static_cast<std::uint32_t>(number) & (m_places.size() - 1);
    }
    static std::uint64_t HashOf(std::int32_t number) noexcept {
        // Fibonacci hashing spreads neighbouring numbers over the table.
        return static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull >> 32;
    }
    static std::uint64_t SlotHash(const CConnectionEntry& entry) noexcept {
        return HashOf(entry.m_number);
    }
    // Puts an entry beside the array, whose place for it is taken.
    void Spill(CConnectionEntry entry);
    // Places every open connection again in an array twice as large.
    void Grow();

    std::vector<CConnectionEntry> m_places; // a power of two, or none yet
    std::size_t m_placed = 0;               // entries in m_places
    std::size_t m_growAt = 0;               // the count at which it grows
    CHashTable<SlotTraits> m_spilled;
};

// Site records, newest first, found by address or by the index at which
// they were added (the oldest 0).
class CSiteList {
public:
    // Addresses are hashed with `key`.
    explicit CSiteList(const CHashKey& key = CHashKey::Process()) noexcept : m_key(key) {}

    const CHashKey& GetKey() const noexcept { return m_key; }
    // Hashes addresses with `key` from now on; only while the list is empty.
    void SetKey(const CHashKey& key) noexcept {
        if (m_sites.empty())
            m_key = key;
    }

    CSiteStats* Find(std::string_view address) noexcept {
        const std::uint32_t index = FindIndex(address);
        return index == kNone ? nullptr : m_sites[index].get();
    }
    // The index of the record of `address`, or kNone. A few records are
    // compared one by one, which costs less than hashing the address: an
    // address of 8 to 16 bytes, as dotted IPv4 addresses are, by its length
    // and its first and last eight bytes, kept side by side for those
    // records.
    std::uint32_t FindIndex(std::string_view address) const noexcept {
        if (m_sites.size() > kFewSites)
            return FindIndex(address, HashText(m_key, address));
        const std::size_t length = address.size();
        if (length < 8 || length > 16)
            return FindIndexInTurn(address);
        const std::uint64_t first = scalar::Word(address.data());
        const std::uint64_t last = scalar::Word(address.data() + length - 8);
        for (std::size_t i = 0; i < m_sites.size(); ++i)
            if (m_few[i].length == length && m_few[i].first == first && m_few[i].last == last)
                return static_cast<std::uint32_t>(i);
        return kNone;
    }
    // The same by every record's address compared in turn: the plain form.
    std::uint32_t FindIndexInTurn(std::string_view address) const noexcept {
        for (std::size_t i = 0; i < m_sites.size(); ++i)
            if (m_sites[i]->m_address == address)
                return static_cast<std::uint32_t>(i);
        return kNone;
    }
    // The index of the record of `address`, whose HashText under this list's
    // key is `hash`, or kNone.
    std::uint32_t FindIndex(std::string_view address, std::uint64_t hash) const noexcept;
    // Adds a record for a new address at the head; its index.
    std::uint32_t AddHead(std::unique_ptr<CSiteStats> site);
    // Takes the head record (the newest) out; the list must not be empty.
    std::unique_ptr<CSiteStats> RemoveHead();
    std::size_t GetCount() const noexcept { return m_sites.size(); }
    bool IsEmpty() const noexcept { return m_sites.empty(); }
    // The record at `index` from the head.
    const CSiteStats& GetAt(std::size_t index) const {
        return *m_sites[m_sites.size() - 1 - index];
    }
    // The record added as the `index`th, counting from 0.
    CSiteStats& GetByIndex(std::uint32_t index) const noexcept { return *m_sites[index]; }

    static constexpr std::uint32_t kNone = UINT32_MAX;

private:
    static constexpr std::size_t kFewSites = 8;

    // A slot: the address's hash and its record's index plus one (0: empty).
    struct Slot {
        std::uint64_t hash;
        std::uint32_t site;
    };
    struct SlotTraits {
        using Slot = CSiteList::Slot;
        static constexpr Slot kEmpty{};
        static bool IsEmpty(const Slot& slot) noexcept { return slot.site == 0; }
        static constexpr std::size_t kFirstSize = 16;
    };
    static std::uint64_t SlotHash(const Slot& slot) noexcept { return slot.hash; }

    // What FindIndex compares of the first kFewSites records' addresses:
    // the length, and for 8 to 16 bytes the first and the last eight.
    struct CFewAddress {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::size_t length = 0;
    };

    CHashKey m_key;
    std::vector<std::unique_ptr<CSiteStats>> m_sites; // oldest first: the head is the back
    std::array<CFewAddress, kFewSites> m_few{};
    CHashTable<SlotTraits> m_slots;
};

} // namespace orvelle
