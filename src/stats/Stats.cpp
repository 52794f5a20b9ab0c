#include "stats/Stats.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvelle {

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
        const std::uint64_t hash = HashText(m_key, NameAt((slot & kOffsetMask) - 1));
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

void CConnectionList::Add(CConnectionEntry entry) {
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(entry.m_number);
    while (m_slots[i].m_site != kEmpty)
        i = (i + 1) & mask;
    m_slots[i] = entry;
    ++m_count;
}

void CConnectionList::Grow() {
    std::vector<CConnectionEntry> old(m_slots.empty() ? 64 : m_slots.size() * 2,
                                      CConnectionEntry{0, kEmpty});
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const CConnectionEntry& entry : old) {
        if (entry.m_site == kEmpty)
            continue;
        std::size_t i = SlotOf(entry.m_number);
        while (m_slots[i].m_site != kEmpty)
            i = (i + 1) & mask;
        m_slots[i] = entry;
    }
}

std::optional<CConnectionEntry> CConnectionList::Remove(std::int32_t number) noexcept {
    if (m_count == 0)
        return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(number);
    while (m_slots[i].m_site != kEmpty && m_slots[i].m_number != number)
        i = (i + 1) & mask;
    if (m_slots[i].m_site == kEmpty)
        return std::nullopt;
    const CConnectionEntry entry = m_slots[i];
    m_slots[i].m_site = kEmpty;
    --m_count;
    // Move later entries of the run back, so that no lookup stops early.
    for (std::size_t j = (i + 1) & mask; m_slots[j].m_site != kEmpty; j = (j + 1) & mask) {
        const std::size_t home = SlotOf(m_slots[j].m_number);
        // The entry at j may fill the hole at i unless its home lies after i.
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_slots[i] = m_slots[j];
            m_slots[j].m_site = kEmpty;
            i = j;
        }
    }
    return entry;
}

std::vector<CConnectionEntry> CConnectionList::RemoveAll() {
    std::vector<CConnectionEntry> entries;
    entries.reserve(m_count);
    for (const CConnectionEntry& entry : m_slots)
        if (entry.m_site != kEmpty)
            entries.push_back(entry);
    std::vector<CConnectionEntry>().swap(m_slots);
    m_count = 0;
    return entries;
}

std::uint32_t CSiteList::FindIndex(std::string_view address, std::uint64_t hash) const noexcept {
    if (m_sites.empty())
        return kNone;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask; m_slots[i].site != 0; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.hash != hash)
            continue;
        const std::string& stored = m_sites[slot.site - 1]->m_address;
        if (stored.size() == address.size() &&
            SameText(stored.data(), address.data(), address.size()))
            return slot.site - 1;
    }
    return kNone;
}

void CSiteList::Insert(std::vector<Slot>& slots, Slot slot) const noexcept {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots[i].site != 0)
        i = (i + 1) & mask;
    slots[i] = slot;
}

void CSiteList::Grow() {
    std::vector<Slot> slots(m_slots.empty() ? 16 : m_slots.size() * 2);
    for (const Slot& slot : m_slots)
        if (slot.site != 0)
            Insert(slots, slot);
    m_slots.swap(slots);
}

std::uint32_t CSiteList::AddHead(std::unique_ptr<CSiteStats> site) {
    if ((m_sites.size() + 1) * 2 > m_slots.size())
        Grow();
    const auto index = static_cast<std::uint32_t>(m_sites.size());
    if (index >= CConnectionList::kEmpty - 1)
        throw std::length_error("too many sites");
    Insert(m_slots, {HashText(m_key, site->m_address), index + 1});
    m_sites.push_back(std::move(site));
    return index;
}

std::unique_ptr<CSiteStats> CSiteList::RemoveHead() {
    auto site = std::move(m_sites.back());
    m_sites.pop_back();
    // The newest record was added last: taking its slot out of its run and
    // moving the later ones back keeps every lookup whole.
    const std::size_t mask = m_slots.size() - 1;
    const auto index = static_cast<std::uint32_t>(m_sites.size()) + 1;
    std::size_t i = HashText(m_key, site->m_address) & mask;
    while (m_slots[i].site != index)
        i = (i + 1) & mask;
    m_slots[i] = {};
    for (std::size_t j = (i + 1) & mask; m_slots[j].site != 0; j = (j + 1) & mask) {
        const std::size_t home = m_slots[j].hash & mask;
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_slots[i] = m_slots[j];
            m_slots[j] = {};
            i = j;
        }
    }
    if (m_sites.empty())
        std::vector<Slot>().swap(m_slots);
    return site;
}

} // namespace orvelle
