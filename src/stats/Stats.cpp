#include "stats/Stats.h"

#include <algorithm>
#include <cstring>

namespace orvelle {

std::uint64_t HashText(std::string_view text) noexcept {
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

void CFileList::Add(std::string_view name) {
    if (m_slots.empty() || (m_tallies.size() + 1) * 2 > m_slots.size())
        Grow();
    const std::uint64_t hash = HashText(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.index == 0) {
            m_tallies.push_back(std::make_unique<CFileTally>(name));
            slot = {hash, static_cast<std::uint32_t>(m_tallies.size())};
            return;
        }
        if (slot.hash == hash && m_tallies[slot.index - 1]->m_name == name) {
            ++m_tallies[slot.index - 1]->m_count;
            return;
        }
    }
}

void CFileList::Grow() {
    std::vector<Slot> slots(m_slots.empty() ? 64 : m_slots.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : m_slots) {
        if (slot.index == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots[i].index != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_slots.swap(slots);
}

std::vector<const CFileTally*> CFileList::GetSorted() const {
    std::vector<const CFileTally*> tallies;
    tallies.reserve(m_tallies.size());
    for (const auto& tally : m_tallies)
        tallies.push_back(tally.get());
    std::sort(tallies.begin(), tallies.end(),
              [](const CFileTally* a, const CFileTally* b) { return a->m_name < b->m_name; });
    return tallies;
}

std::vector<std::unique_ptr<CFileTally>> CFileList::RemoveAll() {
    std::vector<std::unique_ptr<CFileTally>> tallies = std::move(m_tallies);
    m_tallies.clear();
    std::vector<Slot>().swap(m_slots);
    std::sort(tallies.begin(), tallies.end(),
              [](const auto& a, const auto& b) { return a->m_name < b->m_name; });
    return tallies;
}

void CSiteStats::AddFile(std::string_view name) {
    m_files.Add(name);
}

std::size_t CConnectionList::SlotOf(std::int32_t number) const noexcept {
    // Fibonacci hashing spreads neighbouring numbers over the table.
    const auto key = static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(key >> 32) & (m_slots.size() - 1);
}

CConnectionEntry* CConnectionList::Find(std::int32_t number) noexcept {
    if (m_count == 0)
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = SlotOf(number); m_slots[i].entry; i = (i + 1) & mask)
        if (m_slots[i].number == number)
            return m_slots[i].entry.get();
    return nullptr;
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
    const auto found = m_byAddress.find(address);
    return found == m_byAddress.end() ? nullptr : found->second;
}

void CSiteList::AddHead(std::unique_ptr<CSiteStats> site) {
    m_byAddress.emplace(site->m_address, site.get());
    m_sites.push_back(std::move(site));
}

std::unique_ptr<CSiteStats> CSiteList::RemoveHead() {
    auto site = std::move(m_sites.back());
    m_sites.pop_back();
    m_byAddress.erase(site->m_address);
    return site;
}

} // namespace orvelle
