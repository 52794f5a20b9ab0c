#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

namespace orvelle {

CConnectionEntry* CAnalyzerDlg::FindConnection(const CConnectionEntry& search) noexcept {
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
        if (facts.number) {
            m_connections.Remove(*facts.number);
            ++m_summary.closingLines;
        } else {
            ++m_summary.ignoredWithoutNumber;
        }
        return;
    case LineKind::Sent:
    case LineKind::Received:
        AccumulateTransfer(facts, day);
        return;
    }
}

CConnectionEntry* CAnalyzerDlg::AcceptConnection(const CLineFacts& facts) {
    // "(Local address" holds a "(", so the line always has a number.
    const std::int32_t number = facts.number.value_or(0);
    if ((!m_settings.allSites && m_settings.siteText != facts.address) ||
        m_connections.Find(number)) {
        ++m_summary.connectionsRefused;
        return nullptr;
    }
    auto entry = std::make_unique<CConnectionEntry>(number, facts.address);
    CConnectionEntry* connection = entry.get();
    m_connections.Add(std::move(entry));
    ++m_summary.connectionsOpened;
    return connection;
}

void CAnalyzerDlg::ClassifyVisitor(CConnectionEntry& connection, LoginKind kind,
                                   std::uint32_t day) {
    const std::string_view address = connection.m_address;
    CSiteStats* site = m_sites.Find(address);
    if (!site) {
        m_sites.AddHead(std::make_unique<CSiteStats>(address));
        site = m_sites.Find(address);
    }
    connection.m_site = site;
    CDayStats& today = site->m_days.At(day);
    switch (kind) {
    case LoginKind::Anonymous:
    case LoginKind::Closing: // closed before logging in
        ++site->m_anonymous;
        ++today.m_anonymous;
        break;
    case LoginKind::User:
        ++site->m_visitors;
        ++today.m_visitors;
        break;
    }
}

// A connection line: open the connection and classify its visitor by the
// line that follows.
void CAnalyzerDlg::OpenConnection(const CLineFacts& facts, std::uint32_t day) {
    CConnectionEntry* connection = AcceptConnection(facts);
    if (!connection)
        return;
    // Reading ahead may move the line of the facts: the entry has a copy of
    // the address.
    const std::uint64_t position = m_logFile.GetPosition();
    const LoginKind kind = GetLoginKind(m_logFile.ReadLine());
    const bool readAhead = m_logFile.GetPosition() != position;
    ClassifyVisitor(*connection, kind, day);
    if (kind == LoginKind::Closing)
        m_logFile.Seek(position); // the driver reads that line itself
    else if (readAhead)
        ++m_summary.linesConsumedByLookAhead;
}

// A transfer of an open connection on an analysed site.
void CAnalyzerDlg::AccumulateTransfer(const CLineFacts& facts, std::uint32_t day) {
    if (!facts.number) {
        ++m_summary.ignoredWithoutNumber;
        return;
    }
    const CConnectionEntry* connection = m_connections.Find(*facts.number);
    if (!connection) {
        ++m_summary.ignoredNoOpenConnection;
        return;
    }
    CSiteStats* site =
        connection->m_site ? connection->m_site : m_sites.Find(connection->m_address);
    if (!site || (!m_settings.allSites && m_settings.siteText != connection->m_address)) {
        ++m_summary.ignoredOtherSite;
        return;
    }
    ++m_summary.transfersCounted;
    CDayStats& today = site->m_days.At(day);
    if (facts.kind == LineKind::Sent) {
        site->m_kbDownloaded += facts.kilobytes;
        today.m_kbDownloaded += facts.kilobytes;
        ++today.m_downloads;
        if (m_settings.saveNames)
            CountFile(*site, facts.name);
    } else {
        site->m_kbUploaded += facts.kilobytes;
        today.m_kbUploaded += facts.kilobytes;
        ++today.m_uploads;
    }
}

void CAnalyzerDlg::CountFile(CSiteStats& site, std::string_view name) {
    const std::uint64_t hash = HashText(name);
    if (!m_batchNames) {
        site.m_files.Add(name, hash);
        return;
    }
    CPendingName& pending = m_pendingNames[m_pendingCount];
    pending.site = &site;
    pending.hash = hash;
    pending.name = name;
    site.m_files.PrefetchSlot(pending.hash);
    if (++m_pendingCount == m_pendingNames.size())
        CountPendingFiles();
}

void CAnalyzerDlg::CountPendingFiles() {
    // The slots were asked for when the names came; now their records, then
    // the counting, so that the processor waits for memory once per batch
    // rather than twice per name.
    for (std::size_t i = 0; i < m_pendingCount; ++i)
        m_pendingNames[i].site->m_files.PrefetchRecord(m_pendingNames[i].hash);
    for (std::size_t i = 0; i < m_pendingCount; ++i) {
        const CPendingName& pending = m_pendingNames[i];
        pending.site->m_files.Add(pending.name, pending.hash);
    }
    m_pendingCount = 0;
}

} // namespace orvelle
