#include "stats/Accumulator.h"

#include <algorithm>

namespace orvelle {

void CConnectionBook::Start(const CHashKey& key) {
    ForgetSites();
    m_addresses.SetKey(key);
    m_openedAny = false;
}

CConnectionBook::CDecision CConnectionBook::Open(std::int32_t number, std::string_view address) {
    if (!m_settings.allSites && m_settings.siteText != address) {
        // The sites the log has, for a filter that matches none of them.
        if (!m_openedAny && !m_findings.moreOtherSites) {
            auto& sites = m_findings.otherSites;
            if (std::find(sites.begin(), sites.end(), address) == sites.end()) {
                if (sites.size() < CRunFindings::kOtherSites)
                    sites.emplace_back(address);
                else
                    m_findings.moreOtherSites = true;
            }
        }
        return {LineOutcome::Refused};
    }
    if (m_connections.Find(number))
        return {LineOutcome::Refused};
    std::uint32_t site = m_addresses.FindIndex(address);
    if (site == CSiteList::kNone)
        site = m_addresses.AddHead(std::make_unique<CSiteStats>(address, m_addresses.GetKey()));
    m_connections.Add({number, site});
    m_openedAny = true;
    return {LineOutcome::Opened, site};
}

LineOutcome CConnectionBook::Close(bool hasNumber, std::int32_t number) {
    if (!hasNumber)
        return LineOutcome::NoNumber;
    m_connections.Remove(number);
    return LineOutcome::Closed;
}

// A transfer of an open connection on an analysed site.
CConnectionBook::CDecision CConnectionBook::Transfer(bool hasNumber,
                                                     std::int32_t number) const noexcept {
    if (!hasNumber)
        return {LineOutcome::NoNumber};
    const CConnectionEntry* connection = m_connections.Find(number);
    if (!connection)
        return {LineOutcome::NoConnection};
    if (!m_settings.allSites &&
        m_settings.siteText != m_addresses.GetByIndex(connection->m_site).m_address)
        return {LineOutcome::OtherSite};
    return {LineOutcome::Counted, connection->m_site};
}

void CAccumulator::Start(const CHashKey& key) {
    m_summary = CRunSummary();
    m_findings = CRunFindings();
    m_dayTable.Clear();
    m_dayCode = kNoDayCode;
    m_sites.SetKey(key);
    m_book.Start(m_sites.GetKey());
}

std::uint32_t CAccumulator::NewDayIndex(std::uint16_t code, std::string_view line) {
    if (code == kDayCodeOfLine)
        return m_dayTable.IndexOf(GetDayOf(line));
    m_dayIndex = m_dayTable.IndexOf(code == kDayCodeUnknown ? kUnknownDay : code);
    m_dayCode = code;
    return m_dayIndex;
}

CSiteStats* CAccumulator::CountOpening(CConnectionBook::CDecision decision,
                                       std::string_view address) {
    if (decision.outcome != LineOutcome::Opened) {
        ++m_summary.connectionsRefused;
        return nullptr;
    }
    ++m_summary.connectionsOpened;
    // The site's record holds a copy of the address, which the connection
    // reaches by the record's index; the sites come in the same order here
    // as on the connections' side.
    if (decision.site == m_sites.GetCount())
        m_sites.AddHead(std::make_unique<CSiteStats>(address, m_sites.GetKey()));
    return &m_sites.GetByIndex(decision.site);
}

void CAccumulator::ClassifyVisitor(CSiteStats& site, LoginKind kind, std::uint32_t day) {
    CDayStats& today = site.m_days.At(day);
    switch (kind) {
    case LoginKind::Anonymous:
    case LoginKind::Closing: // closed before logging in
        ++site.m_anonymous;
        ++today.m_anonymous;
        break;
    case LoginKind::User:
        ++site.m_visitors;
        ++today.m_visitors;
        break;
    }
}

void CAccumulator::CountTransfer(CConnectionBook::CDecision decision, bool sent, double kilobytes,
                                 std::string_view name, std::uint32_t day,
                                 const std::uint64_t* nameHash) {
    switch (decision.outcome) {
    case LineOutcome::Counted:
        break;
    case LineOutcome::NoConnection:
        ++m_summary.ignoredNoOpenConnection;
        return;
    case LineOutcome::OtherSite:
        ++m_summary.ignoredOtherSite;
        return;
    default:
        ++m_summary.ignoredWithoutNumber;
        return;
    }
    ++m_summary.transfersCounted;
    CSiteStats& site = m_sites.GetByIndex(decision.site);
    CDayStats& today = site.m_days.At(day);
    if (sent) {
        site.m_kbDownloaded += kilobytes;
        today.m_kbDownloaded += kilobytes;
        ++today.m_downloads;
        if (m_settings.saveNames) {
            if (nameHash)
                m_fileCounter.Count(site.m_files, name, *nameHash);
            else
                CountFile(site, name);
        }
    } else {
        site.m_kbUploaded += kilobytes;
        today.m_kbUploaded += kilobytes;
        ++today.m_uploads;
    }
}

} // namespace orvelle
