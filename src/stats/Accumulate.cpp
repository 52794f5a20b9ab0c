#include "platform/Text.h"
#include "read/LinePipeline.h"
#include "run/AnalyzerDlg.h"

#include <algorithm>

namespace orvelle {

const CConnectionEntry* CAnalyzerDlg::FindConnection(const CConnectionEntry& search) noexcept {
    return m_connections.Find(search.m_number);
}

CSiteStats* CAnalyzerDlg::FindSite(const CSiteStats& search) noexcept {
    return m_sites.Find(search.m_address);
}

void CAnalyzerDlg::AccumulateLine(const CLogLine& line) {
    const CLineFacts facts = line.Decode();
    const bool counts = facts.kind == LineKind::Connection || facts.kind == LineKind::Sent ||
                        facts.kind == LineKind::Received;
    AccumulateFacts(facts, counts ? DayIndexOf(m_lineDayCoder.Code(line.m_text), line.m_text) : 0);
}

std::uint32_t CAnalyzerDlg::NewDayIndex(std::uint16_t code, std::string_view line) {
    if (code == kDayCodeOfLine)
        return m_dayTable.IndexOf(GetDayOf(line));
    m_dayIndex = m_dayTable.IndexOf(code == kDayCodeUnknown ? kUnknownDay : code);
    m_dayCode = code;
    return m_dayIndex;
}

void CAnalyzerDlg::AccumulateFacts(const CLineFacts& facts, std::uint32_t day) {
    switch (facts.kind) {
    case LineKind::Other:
        ++m_summary.otherLines;
        return;
    case LineKind::Connection:
        OpenConnection(facts, day);
        return;
    case LineKind::Closing:
        CloseConnection(facts.number.has_value(), facts.number.value_or(0));
        return;
    case LineKind::Sent:
    case LineKind::Received:
        AccumulateTransfer(facts, day);
        return;
    }
}

void CAnalyzerDlg::AccumulateRecord(const CLineBlock& block, const CLineRecord& record) {
    // What AccumulateFacts does with the record's facts, read where they lie.
    const std::uint32_t day = DayIndexOf(block, record);
    if (record.kind == LineKind::Closing) {
        CloseConnection(record.hasNumber, record.number);
        return;
    }
    if (record.kind != LineKind::Sent && record.kind != LineKind::Received) {
        AccumulateFacts(block.GetFacts(record), day);
        return;
    }
    CountTransfer(record.hasNumber, record.number, record.kind == LineKind::Sent, record.kilobytes,
                  block.GetText(record), day);
}

CSiteStats* CAnalyzerDlg::AcceptConnection(const CLineFacts& facts) {
    // "(Local address" holds a "(", so the line always has a number.
    const std::int32_t number = facts.number.value_or(0);
    if (!m_settings.allSites && m_settings.siteText != facts.address) {
        // The sites the log has, for a filter that matches none of them.
        if (m_summary.connectionsOpened == 0 && !m_findings.moreOtherSites) {
            auto& sites = m_findings.otherSites;
            if (std::find(sites.begin(), sites.end(), facts.address) == sites.end()) {
                if (sites.size() < CRunFindings::kOtherSites)
                    sites.emplace_back(facts.address);
                else
                    m_findings.moreOtherSites = true;
            }
        }
        ++m_summary.connectionsRefused;
        return nullptr;
    }
    if (m_connections.Find(number)) {
        ++m_summary.connectionsRefused;
        return nullptr;
    }
    // The site's record holds a copy of the address, which the connection
    // reaches by the record's index.
    std::uint32_t site = m_sites.FindIndex(facts.address);
    if (site == CSiteList::kNone)
        site = m_sites.AddHead(std::make_unique<CSiteStats>(facts.address, m_sites.GetKey()));
    m_connections.Add({number, site});
    ++m_summary.connectionsOpened;
    return &m_sites.GetByIndex(site);
}

void CAnalyzerDlg::ClassifyVisitor(CSiteStats& site, LoginKind kind, std::uint32_t day) {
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

// A connection line: open the connection and classify its visitor by the
// line that follows.
void CAnalyzerDlg::OpenConnection(const CLineFacts& facts, std::uint32_t day) {
    CSiteStats* site = AcceptConnection(facts);
    if (!site)
        return;
    // Reading ahead may move the line of the facts; they are not used after.
    const std::uint64_t position = m_logFile.GetPosition();
    const LoginKind kind = GetLoginKind(m_logFile.ReadLine());
    const bool readAhead = m_logFile.GetPosition() != position;
    ClassifyVisitor(*site, kind, day);
    if (kind == LoginKind::Closing)
        m_logFile.Seek(position); // the driver reads that line itself
    else if (readAhead)
        ++m_summary.linesConsumedByLookAhead;
}

void CAnalyzerDlg::AccumulateTransfer(const CLineFacts& facts, std::uint32_t day) {
    CountTransfer(facts.number.has_value(), facts.number.value_or(0), facts.kind == LineKind::Sent,
                  facts.kilobytes, facts.name, day);
}

void CAnalyzerDlg::CloseConnection(bool hasNumber, std::int32_t number) {
    if (!hasNumber) {
        ++m_summary.ignoredWithoutNumber;
        return;
    }
    m_connections.Remove(number);
    ++m_summary.closingLines;
}

// A transfer of an open connection on an analysed site.
void CAnalyzerDlg::CountTransfer(bool hasNumber, std::int32_t number, bool sent, double kilobytes,
                                 std::string_view name, std::uint32_t day) {
    if (!hasNumber) {
        ++m_summary.ignoredWithoutNumber;
        return;
    }
    const CConnectionEntry* connection = m_connections.Find(number);
    if (!connection) {
        ++m_summary.ignoredNoOpenConnection;
        return;
    }
    CSiteStats& site = m_sites.GetByIndex(connection->m_site);
    if (!m_settings.allSites && m_settings.siteText != site.m_address) {
        ++m_summary.ignoredOtherSite;
        return;
    }
    ++m_summary.transfersCounted;
    CDayStats& today = site.m_days.At(day);
    if (sent) {
        site.m_kbDownloaded += kilobytes;
        today.m_kbDownloaded += kilobytes;
        ++today.m_downloads;
        if (m_settings.saveNames)
            m_fileCounter.Count(site.m_files, name);
    } else {
        site.m_kbUploaded += kilobytes;
        today.m_kbUploaded += kilobytes;
        ++today.m_uploads;
    }
}

} // namespace orvelle
