// The statistics of one run: the open connections, the totals per site and,
// per site, the tallies of downloaded file names. Each list owns its records;
// whoever removes a record from a list owns it.
#pragma once

#include "platform/Hash.h"
#include "stats/Days.h"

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
    // The same with the name's HashText under this list's key.
    void Add(std::string_view name, std::uint64_t hash);
    // Asks the processor to fetch what counting a name of this hash reads
    // first: its slot, then, once that is at hand, the record it names.
    void PrefetchSlot(std::uint64_t hash) const noexcept {
#if defined(__GNUC__)
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
#else
        (void)hash;
#endif
    }
    void PrefetchRecord(std::uint64_t hash) const noexcept {
#if defined(__GNUC__)
        if (m_slots.empty())
            return;
        const std::uint64_t slot = m_slots[hash & (m_slots.size() - 1)];
        if (slot != 0 && slot >> kOffsetBits == hash >> kOffsetBits)
            __builtin_prefetch(m_records.data() + (slot & kOffsetMask) - 1);
#else
        (void)hash;
#endif
    }
    bool empty() const noexcept {
        return m_count == 0;
    }
    std::size_t size() const noexcept {
        return m_count;
    }
    // The tallies in ascending order of their names.
    std::vector<CFileTally> GetSorted() const;
    // Takes every tally out, in ascending order of their names.
    std::vector<std::unique_ptr<CFileTally>> RemoveAll();

private:
    static constexpr unsigned kOffsetBits = 40;
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
    // A record: the count (32 bits), the name's length (64 bits), the name.
    static constexpr std::size_t kCountSize = 4;
    static constexpr std::size_t kHeaderSize = kCountSize + 8;
    std::uint32_t CountAt(std::size_t record) const noexcept;
    std::string_view NameAt(std::size_t record) const noexcept;
    // The records in ascending order of their names.
    std::vector<std::size_t> SortedRecords() const;
    void Grow();

    CHashKey m_key;
    std::string m_records;
    // A slot: the upper 24 bits of the name's hash, then the offset of its
    // record plus one in 40 bits; 0 when empty. A power of two of slots, at
    // most half of them used.
    std::vector<std::uint64_t> m_slots;
    std::size_t m_count = 0;
};

// The totals of one site.
class CSiteStats {
public:
    // The names of its files are hashed with `key`.
    explicit CSiteStats(std::string_view address, const CHashKey& key = CHashKey::Process())
        : m_address(address), m_files(key) {}

    // Counts one download of `name`.
    void AddFile(std::string_view name);

    const std::string m_address;
    double m_kbDownloaded = 0.0;
    double m_kbUploaded = 0.0;
    std::uint32_t m_visitors = 0;  // not anonymous
    std::uint32_t m_anonymous = 0; // anonymous, or closed before logging in
    CFileList m_files;
    // The same figures day by day, and the number of downloads and uploads.
    CSiteDays m_days;
};

// Open connections by number: open addressing with linear probing over the
// entries themselves, a power of two of slots, at most half of them used.
class CConnectionList {
public:
    const CConnectionEntry* Find(std::int32_t number) const noexcept {
        if (m_count == 0)
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = SlotOf(number);; i = (i + 1) & mask) {
            const CConnectionEntry& slot = m_slots[i];
            if (slot.m_site == kEmpty)
                return nullptr;
            if (slot.m_number == number)
                return &slot;
        }
    }
    // Asks the processor to fetch the slot where a lookup of `number` starts.
    void Prefetch(std::int32_t number) const noexcept {
#if defined(__GNUC__)
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[SlotOf(number)]);
#else
        (void)number;
#endif
    }
    // Opens a connection whose number is not open yet.
    void Add(CConnectionEntry entry);
    // Closes the connection of `number`: its entry, or nothing when none is
    // open.
    std::optional<CConnectionEntry> Remove(std::int32_t number) noexcept;
    // Takes every entry out, in no particular order.
    std::vector<CConnectionEntry> RemoveAll();
    std::size_t GetCount() const noexcept {
        return m_count;
    }
    bool IsEmpty() const noexcept {
        return m_count == 0;
    }

    // The site index that marks an empty slot; no site list grows so far.
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

private:
    std::size_t SlotOf(std::int32_t number) const noexcept {
        // Fibonacci hashing spreads neighbouring numbers over the table.
        const auto key = static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(key >> 32) & (m_slots.size() - 1);
    }
    void Grow();

    std::vector<CConnectionEntry> m_slots;
    std::size_t m_count = 0;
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
    // compared one by one, which costs less than hashing the address.
    std::uint32_t FindIndex(std::string_view address) const noexcept {
        if (m_sites.size() > kFewSites)
            return FindIndex(address, HashText(m_key, address));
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
        std::uint64_t hash = 0;
        std::uint32_t site = 0;
    };
    void Grow();
    void Insert(std::vector<Slot>& slots, Slot slot) const noexcept;

    CHashKey m_key;
    std::vector<std::unique_ptr<CSiteStats>> m_sites; // oldest first: the head is the back
    std::vector<Slot> m_slots;                        // a power of two, at most half of them used
};

} // namespace orvelle
