#include "stats/Stats.h"

namespace orvelle {

void CSiteStats::AddFile(std::string_view name) {
    const auto found = m_files.find(name);
    if (found != m_files.end())
        ++found->m_count;
    else
        m_files.emplace_hint(found, name);
}

CConnectionEntry* CConnectionList::Find(std::int32_t number) noexcept {
    const auto found = m_entries.find(number);
    return found == m_entries.end() ? nullptr : found->second.get();
}

void CConnectionList::Add(std::unique_ptr<CConnectionEntry> entry) {
    const std::int32_t number = entry->m_number;
    m_entries.emplace(number, std::move(entry));
}

std::unique_ptr<CConnectionEntry> CConnectionList::Remove(std::int32_t number) {
    const auto found = m_entries.find(number);
    if (found == m_entries.end())
        return nullptr;
    auto entry = std::move(found->second);
    m_entries.erase(found);
    return entry;
}

std::vector<std::unique_ptr<CConnectionEntry>> CConnectionList::RemoveAll() {
    std::vector<std::unique_ptr<CConnectionEntry>> entries;
    entries.reserve(m_entries.size());
    for (auto& [number, entry] : m_entries)
        entries.push_back(std::move(entry));
    m_entries.clear();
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
