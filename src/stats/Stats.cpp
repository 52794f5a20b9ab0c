/*
 * Holds the storage behind a run's figures: downloaded names with their counts, open connections,
 * sites, and the medians of transfer figures. A file list packs every name and its count into one
 * string, and its hash slots keep offsets into it, so adding, merging, sorting and removing all
 * work on those offsets. Connections sit in an array, with a hash table beside it for those whose
 * place is taken. Sites are numbered in the order they are added, and the hash slots that find
 * them by address keep that index plus one.
 */
#include "stats/Stats.h"

#include "platform/Text.h"
#include "stats/Median.h"
#include "stats/NameSort.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvelle {

// Copied out with memcpy because records follow one another without padding: after a name of odd
// length the next count is not aligned for a direct read.
std::uint32_t CFileList::CountAt(std::size_t record) const noexcept {
    std::uint32_t count;
    std::memcpy(&count, m_records.data() + record, sizeof count);
    return count;
}

// The view points into m_records, so it holds only until the string next grows or is cleared.
std::string_view CFileList::NameAt(std::size_t record) const noexcept {
    std::uint64_t length;
    std::memcpy(&length, m_records.data() + record + kCountSize, sizeof length);
    return {m_records.data() + record + kHeaderSize, static_cast<std::size_t>(length)};
}

// A slot packs the upper bits of the name's hash (the tag) above the record's offset plus one. The
// full hash is not kept, so when slots must move, the last callback hashes the stored name again;
// `hash` must therefore be HashText of `name` under this list's key.
void CFileList::Add(std::string_view name, std::uint64_t hash, std::uint32_t count) {
    const std::uint64_t tag = hash >> kOffsetBits;
    std::uint64_t& place = m_slots.Probe(
        hash,
        [&](std::uint64_t slot) {
            // The tag is compared first, so that most slots of other names are turned down without
            // reading their records.
            if (slot >> kOffsetBits != tag)
                return false;
            const std::string_view stored = NameAt((slot & kOffsetMask) - 1);
            return stored.size() == name.size() &&
                   SameText(stored.data(), name.data(), name.size());
        },
        [this](std::uint64_t slot) { return HashText(m_key, NameAt((slot & kOffsetMask) - 1)); });
    // A slot of zero is a free one, so anything else is the record of this very name: its count is
    // raised in place and the string does not grow.
    if (place != 0) {
        const std::size_t record = (place & kOffsetMask) - 1;
        const std::uint32_t total = CountAt(record) + count;
        std::memcpy(m_records.data() + record, &total, sizeof total);
        return;
    }
    const std::size_t record = m_records.size();
    // No process holds that many bytes; should one, the list cannot grow,
    // as when the memory runs out.
    if (record + kHeaderSize + name.size() >= kOffsetMask)
        throw std::bad_alloc();
    const std::uint64_t length = name.size();
    m_records.append(reinterpret_cast<const char*>(&count), sizeof count);
    m_records.append(reinterpret_cast<const char*>(&length), sizeof length);
    m_records.append(name);
    // The offset goes in plus one, so that the first record, at offset 0, gives 1 in the low bits
    // and no used slot can be zero.
    m_slots.Occupy(place, tag << kOffsetBits | (record + 1));
}

void CFileList::Reserve(std::size_t names, std::size_t bytes) {
    m_slots.Reserve(m_slots.size() + names, [this](std::uint64_t slot) {
        return HashText(m_key, NameAt((slot & kOffsetMask) - 1));
    });
    // Each record takes its header and the name's bytes, so this is enough even when none of the
    // names is in the list yet.
    m_records.reserve(m_records.size() + names * kHeaderSize + bytes);
}

// The names are hashed again under this list's own key, so the two lists need not share one. New
// names are appended in the order of the other list's records.
void CFileList::Merge(const CFileList& other) {
    for (std::size_t record = 0; record < other.m_records.size();
         record += kHeaderSize + other.NameAt(record).size()) {
        const std::string_view name = other.NameAt(record);
        Add(name, HashText(m_key, name), other.CountAt(record));
    }
}

std::vector<std::size_t> CFileList::SortedRecords(std::size_t most) const {
    std::vector<std::size_t> records;
    records.reserve(m_slots.size());
    for (std::size_t record = 0; record < m_records.size();
         record += kHeaderSize + NameAt(record).size())
        records.push_back(record);
    const auto nameOf = [this](std::size_t record) { return NameAt(record); };
    if (most >= records.size()) {
        SortByName(records, nameOf);
        return records;
    }
    // No two names are the same: the first `most` are those of a full sort.
    // A few of many are found faster by comparing names.
    const auto before = [&](std::size_t a, std::size_t b) { return NameAt(a) < NameAt(b); };
    // Brings the `most` smallest names to the front in no particular order; the sort after the cut
    // then handles only those.
    std::nth_element(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(most),
                     records.end(), before);
    records.resize(most);
    SortByName(records, nameOf);
    return records;
}

// The tallies come in the order of the names. The whole list is emptied, including the names
// beyond `most`, and only after the tallies are built, since NameAt reads from the string that
// Clear frees.
std::vector<std::unique_ptr<CFileTally>> CFileList::RemoveFirst(std::size_t most) {
    std::vector<std::unique_ptr<CFileTally>> tallies;
    const std::vector<std::size_t> records = SortedRecords(most);
    tallies.reserve(records.size());
    for (const std::size_t record : records) {
        tallies.push_back(std::make_unique<CFileTally>(NameAt(record)));
        tallies.back()->m_count = CountAt(record);
    }
    Clear();
    return tallies;
}

void CFileList::Clear() noexcept {
    // Swapping with an empty string gives the memory back, which clear() alone need not do.
    std::string().swap(m_records);
    m_slots.Clear();
}

void CFileCounter::Flush() {
    // Two passes, so that the records of the whole batch are being fetched before the first Add
    // reads one.
    for (std::size_t i = 0; i < m_waiting; ++i)
        m_batch[i].list->PrefetchRecord(m_batch[i].hash);
    for (std::size_t i = 0; i < m_waiting; ++i)
        m_batch[i].list->Add(m_batch[i].name, m_batch[i].hash);
    m_waiting = 0;
}

void CConnectionList::Spill(CConnectionEntry entry) {
    m_spilled.Add(HashOf(entry.m_number), entry, SlotHash);
}

void CConnectionList::Grow() {
    // The entries are taken out before the array changes size, since an entry's place depends on
    // that size. Those that had spilled are placed anew as well and may now find a place of their
    // own.
    std::vector<CConnectionEntry> entries = RemoveAll();
    const std::size_t places = m_places.empty() ? kFirstPlaces : m_places.size() * 2;
    m_places.assign(places, kNoEntry);
    // Below kMostPlaces the array doubles again once the count reaches half its places; at that
    // size the limit becomes SIZE_MAX, and further collisions just go to the table.
    m_growAt = places < kMostPlaces ? places / 2 : SIZE_MAX;
    for (const CConnectionEntry& entry : entries) {
        CConnectionEntry& place = m_places[PlaceOf(entry.m_number)];
        if (place.m_site != kEmpty) {
            Spill(entry);
        } else {
            place = entry;
            ++m_placed;
        }
    }
}

std::vector<CConnectionEntry> CConnectionList::RemoveAll() {
    std::vector<CConnectionEntry> entries = Entries();
    // The array keeps its size, and is not swept when it holds nothing.
    if (m_placed > 0)
        std::fill(m_places.begin(), m_places.end(), kNoEntry);
    m_placed = 0;
    m_spilled.Clear();
    return entries;
}

// The array's entries come first, in the order of their places, then the spilled ones; the result
// is not sorted by number.
std::vector<CConnectionEntry> CConnectionList::Entries() const {
    std::vector<CConnectionEntry> entries;
    entries.reserve(GetCount());
    if (m_placed > 0)
        for (const CConnectionEntry& place : m_places)
            if (place.m_site != kEmpty)
                entries.push_back(place);
    m_spilled.ForEach([&](const CConnectionEntry& entry) { entries.push_back(entry); });
    return entries;
}

std::uint32_t CSiteList::FindIndex(std::string_view address, std::uint64_t hash) const noexcept {
    const Slot* found = m_slots.Find(hash, [&](const Slot& slot) {
        // The whole hash is compared before the site is touched, so a slot of another address
        // rarely costs a read of its string.
        if (slot.hash != hash)
            return false;
        const std::string& stored = m_sites[slot.site - 1]->m_address;
        return stored.size() == address.size() &&
               SameText(stored.data(), address.data(), address.size());
    });
    return found ? found->site - 1 : kNone;
}

std::uint32_t CSiteList::AddHead(std::unique_ptr<CSiteStats> site) {
    const auto index = static_cast<std::uint32_t>(m_sites.size());
    // Connections name their site by a 32-bit index; beyond those the list
    // cannot grow, as when the memory runs out.
    if (index >= CConnectionList::kEmpty - 1)
        throw std::bad_alloc();
    const std::uint64_t hash = HashText(m_key, site->m_address);
    // The matcher accepts nothing, so Probe always ends at a free slot. The address must not be in
    // the list yet, or it would be listed twice.
    Slot& place = m_slots.Probe(
        hash, [](const Slot&) { return false; }, SlotHash);
    if (index < kFewSites) {
        const std::string& address = site->m_address;
        CFewAddress& few = m_few[index];
        few.length = address.size();
        // For these lengths the first and last eight bytes cover the whole address, overlapping
        // where it is shorter than 16: with 11 bytes they are bytes 0 to 7 and 3 to 10. For other
        // lengths only the length is recorded.
        if (few.length >= 8 && few.length <= 16) {
            few.first = scalar::Word(address.data());
            few.last = scalar::Word(address.data() + few.length - 8);
        }
    }
    // The site goes in before its slot is occupied, so that if push_back throws, no slot names a
    // site that is not there.
    m_sites.push_back(std::move(site));
    m_slots.Occupy(place, {hash, index + 1});
    return index;
}

// Takes out the site added last, so the indexes of the others stay as they are. The list must not
// be empty.
std::unique_ptr<CSiteStats> CSiteList::RemoveHead() {
    auto site = std::move(m_sites.back());
    m_sites.pop_back();
    // The number in the removed site's slot: of three sites the last has index 2 and slot number
    // 3, and two remain after the pop, plus one.
    const auto index = static_cast<std::uint32_t>(m_sites.size()) + 1;
    m_slots.Remove(
        HashText(m_key, site->m_address), [index](const Slot& slot) { return slot.site == index; },
        SlotHash);
    if (m_sites.empty())
        m_slots.Clear();
    return site;
}

namespace {

// The median of seconds, counted by value where most are below kCounted: a
// pass over them rather than a selection that moves them; the two middle
// ones are looked for among the counts, and only where one of them is not
// below kCounted does the selection take over.
double MedianOfSeconds(std::vector<std::uint32_t>& values) {
    constexpr std::uint32_t kCounted = 1u << 16;
    if (values.size() < 4096)
        return MedianBySelection(values);
    std::vector<std::uint32_t> counts(kCounted);
    for (const std::uint32_t value : values)
        if (value < kCounted)
            ++counts[value];
    const std::size_t high = values.size() / 2;
    // The two middle ranks, counted from 0: 4096 values give 2047 and 2048, while 4097 give 2048
    // for both.
    const std::size_t low = values.size() % 2 != 0 ? high : high - 1;
    // The values at the ranks `low` and `high` of the sorted order.
    double lower = -1, upper = -1;
    std::size_t below = 0; // values less than `value`
    for (std::uint32_t value = 0; value < kCounted && upper < 0; ++value) {
        // From here on `below` includes the values equal to `value`, so a rank is reached once it
        // is less than `below`. With 2048 threes and 2048 fives, `below` is 2048 at 3, which
        // settles rank 2047 only; at 5 it is 4096, which settles rank 2048, and the median is 4.
        below += counts[value];
        if (lower < 0 && low < below)
            lower = value;
        if (high < below)
            upper = value;
    }
    // The upper middle value is kCounted or more, so the counts cannot give it; a lower one
    // already found is dropped and the selection works out both.
    if (upper < 0)
        return MedianBySelection(values);
    return (lower + upper) / 2;
}

} // namespace

// Leaves `median` untouched when there are no values. The list is passed to be changed: its order
// may differ afterwards.
bool CSiteTransfers::MedianSeconds(double& median) {
    if (m_secondsList.empty())
        return false;
    median = MedianOfSeconds(m_secondsList);
    return true;
}

bool CSiteTransfers::MedianRate(double& median) {
    if (m_rates.empty())
        return false;
    median = MedianOfRates(m_rates);
    return true;
}

} // namespace orvelle
