// The statistics of one run: the open connections, the totals per site and,
// per site, the tallies of downloaded file names. Each list owns its records;
// whoever removes a record from a list owns it.
#pragma once

#include "stats/Days.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

class CSiteStats;

// An open connection.
struct CConnectionEntry {
    CConnectionEntry(std::int32_t number, std::string_view address)
        : m_number(number), m_address(address) {}

    // Connections open and close all the time: their memory is reused
    // through a free list of the thread's own.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    std::int32_t m_number;
    std::string m_address; // empty when the entry only serves as a search record
    // The record of the site at m_address, which outlives the connection
    // while lines are read; saves looking it up for every transfer.
    CSiteStats* m_site = nullptr;
};

// One downloaded file name of one site.
struct CFileTally {
    explicit CFileTally(std::string_view name) : m_name(name) {}

    std::string m_name;
    std::uint32_t m_count = 1;
};

// A quick hash of a short text, eight bytes at a time.
inline std::uint64_t HashText(std::string_view text) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const auto mix = [](std::uint64_t hash, std::uint64_t chunk) {
        hash = (hash ^ chunk) * kMultiplier;
        return hash ^ (hash >> 29);
    };
    const auto word = [&](std::size_t at) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + at, 8);
        return chunk;
    };
    std::uint64_t hash = text.size() * kMultiplier;
    if (text.size() >= 8) {
        std::size_t i = 0;
        for (; i + 8 < text.size(); i += 8)
            hash = mix(hash, word(i));
        // The last eight bytes, which may overlap the ones before.
        hash = mix(hash, word(text.size() - 8));
    } else {
        std::uint64_t tail = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            tail |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        hash = mix(hash, tail);
    }
    hash *= kMultiplier;
    return hash ^ (hash >> 32);
}

// Records found by a text of theirs that stays where it is while they are
// indexed: open addressing with linear probing on the texts' hashes, a power
// of two of slots, at most half of them used.
template <class T> class CTextIndex {
public:
    T* Find(std::string_view text, std::uint64_t hash) const noexcept;
    // Indexes `record` by `text`, which is not indexed yet.
    void Add(std::string_view text, std::uint64_t hash, T* record);
    void Remove(std::string_view text, std::uint64_t hash) noexcept;
    void Clear() noexcept { std::vector<Slot>().swap(m_slots), m_count = 0; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const char* text = nullptr;
        std::size_t size = 0;
        T* record = nullptr; // nullptr: empty
    };
    static bool Holds(const Slot& slot, std::string_view text, std::uint64_t hash) noexcept;
    void Grow();

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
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
    // Counts one download of `name`.
    void Add(std::string_view name) { Add(name, HashText(name)); }
    // The same with the name's HashText.
    void Add(std::string_view name, std::uint64_t hash);
    // Asks the processor to fetch what counting a name of this hash reads
    // first: its slot, then, once that is at hand, the record it names.
    void PrefetchSlot(std::uint64_t hash) const noexcept;
    void PrefetchRecord(std::uint64_t hash) const noexcept;
    bool empty() const noexcept { return m_count == 0; }
    std::size_t size() const noexcept { return m_count; }
    // The tallies in ascending order of their names.
    std::vector<CFileTally> GetSorted() const;
    // Takes every tally out, in ascending order of their names.
    std::vector<std::unique_ptr<CFileTally>> RemoveAll();

private:
    // A record: the count (32 bits), the name's length (64 bits), the name.
    static constexpr std::size_t kCountSize = 4;
    static constexpr std::size_t kHeaderSize = kCountSize + 8;
    std::uint32_t CountAt(std::size_t record) const noexcept;
    std::string_view NameAt(std::size_t record) const noexcept;
    // The records in ascending order of their names.
    std::vector<std::size_t> SortedRecords() const;
    void Grow();

    std::string m_records;
    // A slot: the upper 24 bits of the name's hash, then the offset of its
    // record plus one in 40 bits; 0 when empty. A power of two of slots, at
    // most half of them used.
    std::vector<std::uint64_t> m_slots;
    std::size_t m_count = 0;
};

class CFile;

// The totals of one site.
class CSiteStats {
public:
    explicit CSiteStats(std::string_view address) : m_address(address) {}

    // Counts one download of `name`.
    void AddFile(std::string_view name);
    // Writes the file section of this site into the report and empties
    // m_files; false when writing failed.
    bool WriteFileList(CFile& file);

    const std::string m_address;
    double m_kbDownloaded = 0.0;
    double m_kbUploaded = 0.0;
    std::uint32_t m_visitors = 0;  // not anonymous
    std::uint32_t m_anonymous = 0; // anonymous, or closed before logging in
    CFileList m_files;
    // The same figures day by day, and the number of downloads and uploads.
    CSiteDays m_days;
};

// Open connections by number.
class CConnectionList {
public:
    CConnectionEntry* Find(std::int32_t number) noexcept {
        if (m_count == 0)
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = SlotOf(number); m_slots[i].entry; i = (i + 1) & mask)
            if (m_slots[i].number == number)
                return m_slots[i].entry.get();
        return nullptr;
    }
    void Add(std::unique_ptr<CConnectionEntry> entry);
    std::unique_ptr<CConnectionEntry> Remove(std::int32_t number);
    // Takes every entry out, in no particular order.
    std::vector<std::unique_ptr<CConnectionEntry>> RemoveAll();
    std::size_t GetCount() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }

private:
    // Open addressing with linear probing; a power of two of slots, at most
    // half of them used.
    std::size_t SlotOf(std::int32_t number) const noexcept {
        // Fibonacci hashing spreads neighbouring numbers over the table.
        const auto key = static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(key >> 32) & (m_slots.size() - 1);
    }
    void Grow();

    struct Slot {
        std::int32_t number = 0; // kept here so that probing stays in the table
        std::unique_ptr<CConnectionEntry> entry;
    };
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

// Site records, newest first, found by address.
class CSiteList {
public:
    CSiteStats* Find(std::string_view address) noexcept;
    // Adds a record for a new address at the head.
    void AddHead(std::unique_ptr<CSiteStats> site);
    // Takes the head record (the newest) out; the list must not be empty.
    std::unique_ptr<CSiteStats> RemoveHead();
    std::size_t GetCount() const noexcept { return m_sites.size(); }
    bool IsEmpty() const noexcept { return m_sites.empty(); }
    // The record at `index` from the head.
    const CSiteStats& GetAt(std::size_t index) const {
        return *m_sites[m_sites.size() - 1 - index];
    }

private:
    std::vector<std::unique_ptr<CSiteStats>> m_sites; // oldest first: the head is the back
    CTextIndex<CSiteStats> m_byAddress;
};

} // namespace orvelle
