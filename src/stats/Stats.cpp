#include "stats/Stats.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvelle {

template <class T>
bool CTextIndex<T>::Holds(const Slot& slot, std::string_view text, std::uint64_t hash) noexcept {
    return slot.hash == hash && slot.size == text.size() &&
           SameText(slot.text, text.data(), text.size());
}

template <class T>
T* CTextIndex<T>::Find(std::string_view text, std::uint64_t hash) const noexcept {
    if (m_count == 0)
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask; m_slots[i].record; i = (i + 1) & mask)
        if (Holds(m_slots[i], text, hash))
            return m_slots[i].record;
    return nullptr;
}

template <class T> void CTextIndex<T>::Add(std::string_view text, std::uint64_t hash, T* record) {
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].record)
        i = (i + 1) & mask;
    m_slots[i] = {hash, text.data(), text.size(), record};
    ++m_count;
}

template <class T> void CTextIndex<T>::Remove(std::string_view text, std::uint64_t hash) noexcept {
    if (m_count == 0)
        return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].record && !Holds(m_slots[i], text, hash))
        i = (i + 1) & mask;
    if (!m_slots[i].record)
        return;
    m_slots[i] = {};
    --m_count;
    // Move later slots of the run back, so that no lookup stops early.
    for (std::size_t j = (i + 1) & mask; m_slots[j].record; j = (j + 1) & mask) {
        const std::size_t home = m_slots[j].hash & mask;
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_slots[i] = m_slots[j];
            m_slots[j] = {};
            i = j;
        }
    }
}

template <class T> void CTextIndex<T>::Grow() {
    std::vector<Slot> slots(m_slots.empty() ? 16 : m_slots.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : m_slots) {
        if (!slot.record)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots[i].record)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_slots.swap(slots);
}

template class CTextIndex<CSiteStats>;

namespace {

constexpr unsigned kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

} // namespace

std::uint32_t CFileList::CountAt(std::size_t record) const noexcept {
    std::uint32_t count;
    std::memcpy(&count, m_records.data() + record, sizeof count);
    return count;
}

std::string_view CFileList::NameAt(std::size_t record) const noexcept {
    std::uint64_t length;
    std::memcpy(&length, m_records.data() + record + kCountSize, sizeof length);
    return {m_records.data() + record + kHeaderSize, static_cast<std::size_t>(length)};
}

void CFileList::PrefetchSlot(std::uint64_t hash) const noexcept {
#if defined(__GNUC__)
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
#else
    (void)hash;
#endif
}

void CFileList::PrefetchRecord(std::uint64_t hash) const noexcept {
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

void CFileList::Add(std::string_view name, std::uint64_t hash) {
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const std::uint64_t tag = hash >> kOffsetBits;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = m_slots[i];
        if (slot == 0) {
            const std::size_t record = m_records.size();
            if (record + kHeaderSize + name.size() >= kOffsetMask)
                throw std::length_error("too many file names for one site");
            const std::uint32_t count = 1;
            const std::uint64_t length = name.size();
            m_records.append(reinterpret_cast<const char*>(&count), sizeof count);
            m_records.append(reinterpret_cast<const char*>(&length), sizeof length);
            m_records.append(name);
            m_slots[i] = tag << kOffsetBits | (record + 1);
            ++m_count;
            return;
        }
        if (slot >> kOffsetBits != tag)
            continue;
        const std::size_t record = (slot & kOffsetMask) - 1;
        const std::string_view stored = NameAt(record);
        if (stored.size() == name.size() && SameText(stored.data(), name.data(), name.size())) {
            const std::uint32_t count = CountAt(record) + 1;
            std::memcpy(m_records.data() + record, &count, sizeof count);
            return;
        }
    }
}

void CFileList::Grow() {
    std::vector<std::uint64_t> slots(m_slots.empty() ? 64 : m_slots.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint64_t slot : m_slots) {
        if (slot == 0)
            continue;
        const std::uint64_t hash = HashText(NameAt((slot & kOffsetMask) - 1));
        std::size_t i = hash & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_slots.swap(slots);
}

std::vector<std::size_t> CFileList::SortedRecords() const {
    std::vector<std::size_t> records;
    records.reserve(m_count);
    for (std::size_t record = 0; record < m_records.size();
         record += kHeaderSize + NameAt(record).size())
        records.push_back(record);
    std::sort(records.begin(), records.end(),
              [&](std::size_t a, std::size_t b) { return NameAt(a) < NameAt(b); });
    return records;
}

std::vector<CFileTally> CFileList::GetSorted() const {
    std::vector<CFileTally> tallies;
    tallies.reserve(m_count);
    for (const std::size_t record : SortedRecords()) {
        tallies.emplace_back(NameAt(record));
        tallies.back().m_count = CountAt(record);
    }
    return tallies;
}

std::vector<std::unique_ptr<CFileTally>> CFileList::RemoveAll() {
    std::vector<std::unique_ptr<CFileTally>> tallies;
    tallies.reserve(m_count);
    for (const std::size_t record : SortedRecords()) {
        tallies.push_back(std::make_unique<CFileTally>(NameAt(record)));
        tallies.back()->m_count = CountAt(record);
    }
    std::string().swap(m_records);
    std::vector<std::uint64_t>().swap(m_slots);
    m_count = 0;
    return tallies;
}

void CSiteStats::AddFile(std::string_view name) {
    m_files.Add(name);
}

namespace {

// Blocks of freed connection entries, each holding the next.
struct CFreeEntry {
    CFreeEntry* next;
};
static_assert(sizeof(CFreeEntry) <= sizeof(CConnectionEntry));

// At most this many blocks are kept for reuse; the rest go back to the heap.
constexpr std::size_t kFreeEntriesKept = 4096;

struct CFreeEntries {
    ~CFreeEntries() {
        while (head) {
            CFreeEntry* next = head->next;
            ::operator delete(head);
            head = next;
        }
        count = kFreeEntriesKept; // entries deleted later go straight back
    }
    CFreeEntry* head = nullptr;
    std::size_t count = 0;
};

thread_local CFreeEntries g_freeEntries;

} // namespace

void* CConnectionEntry::operator new(std::size_t size) {
    CFreeEntries& free = g_freeEntries;
    if (size != sizeof(CConnectionEntry) || !free.head)
        return ::operator new(size);
    CFreeEntry* block = free.head;
    free.head = block->next;
    --free.count;
    return block;
}

void CConnectionEntry::operator delete(void* memory, std::size_t size) noexcept {
    CFreeEntries& free = g_freeEntries;
    if (!memory)
        return;
    if (size != sizeof(CConnectionEntry) || free.count >= kFreeEntriesKept) {
        ::operator delete(memory);
        return;
    }
    free.head = new (memory) CFreeEntry{free.head};
    ++free.count;
}

void CConnectionList::Add(std::unique_ptr<CConnectionEntry> entry) {
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(entry->m_number);
    while (m_slots[i].entry)
        i = (i + 1) & mask;
    m_slots[i].number = entry->m_number;
    m_slots[i].entry = std::move(entry);
    ++m_count;
}

void CConnectionList::Grow() {
    std::vector<Slot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (Slot& slot : old) {
        if (!slot.entry)
            continue;
        std::size_t i = SlotOf(slot.number);
        while (m_slots[i].entry)
            i = (i + 1) & mask;
        m_slots[i] = std::move(slot);
    }
}

std::unique_ptr<CConnectionEntry> CConnectionList::Remove(std::int32_t number) {
    if (m_count == 0)
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(number);
    while (m_slots[i].entry && m_slots[i].number != number)
        i = (i + 1) & mask;
    if (!m_slots[i].entry)
        return nullptr;
    auto entry = std::move(m_slots[i].entry);
    --m_count;
    // Move later entries of the run back, so that no lookup stops early.
    for (std::size_t j = (i + 1) & mask; m_slots[j].entry; j = (j + 1) & mask) {
        const std::size_t home = SlotOf(m_slots[j].number);
        // The entry at j may fill the hole at i unless its home lies after i.
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_slots[i] = std::move(m_slots[j]);
            i = j;
        }
    }
    return entry;
}

std::vector<std::unique_ptr<CConnectionEntry>> CConnectionList::RemoveAll() {
    std::vector<std::unique_ptr<CConnectionEntry>> entries;
    entries.reserve(m_count);
    for (Slot& slot : m_slots)
        if (slot.entry)
            entries.push_back(std::move(slot.entry));
    std::vector<Slot>().swap(m_slots);
    m_count = 0;
    return entries;
}

CSiteStats* CSiteList::Find(std::string_view address) noexcept {
    return m_byAddress.Find(address, HashText(address));
}

void CSiteList::AddHead(std::unique_ptr<CSiteStats> site) {
    m_byAddress.Add(site->m_address, HashText(site->m_address), site.get());
    m_sites.push_back(std::move(site));
}

std::unique_ptr<CSiteStats> CSiteList::RemoveHead() {
    auto site = std::move(m_sites.back());
    m_sites.pop_back();
    m_byAddress.Remove(site->m_address, HashText(site->m_address));
    return site;
}

} // namespace orvelle
