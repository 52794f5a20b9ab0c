// The counting of a run: the open connections, the sites with their file
// tallies and days, the run summary and what the run found out about the log.
// Every line the driver reads is counted by one rule, CAccumulator::Count,
// whichever producer gave its facts: a reader's CLineRecord from a block, or a
// line read and decoded on its own (stats/LineSources.h has both).
#pragma once

#include "logline/LogLine.h"
#include "platform/Hash.h"
#include "read/LinePipeline.h"
#include "stats/Days.h"
#include "stats/Stats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// What a run did with the lines it read, for the run summary. Every line read
// from the log is counted once: by the driver (linesRead) or by the look-ahead
// (linesConsumedByLookAhead); every line the driver read is outside the date
// window or falls in exactly one of the remaining groups.
struct CRunSummary {
    std::uint64_t linesRead = 0;
    std::uint64_t linesConsumedByLookAhead = 0;
    std::uint64_t linesOutsideDateWindow = 0;
    std::uint64_t connectionsOpened = 0;
    std::uint64_t connectionsRefused = 0; // number already open, or another site
    std::uint64_t closingLines = 0;
    std::uint64_t transfersCounted = 0;
    std::uint64_t ignoredWithoutNumber = 0;    // closing or transfer line without "("
    std::uint64_t ignoredNoOpenConnection = 0; // transfer of no open connection
    std::uint64_t ignoredOtherSite = 0;        // transfer outside the site filter
    std::uint64_t otherLines = 0;
    std::uint64_t connectionsLeftOpen = 0; // at the end of the log
    // Lines longer than CLogFile::kMaxLineLength, of which only the first
    // part was read as the line (also counted in their group above).
    std::uint64_t linesCut = 0;
    friend bool operator==(const CRunSummary&, const CRunSummary&) = default;
};

// What a run found out about the log beyond its statistics, for warnings.
struct CRunFindings {
    // Whether a line that the driver read had the layout of the server's
    // lines (see HasServerLayout).
    bool serverLayout = false;
    // While the site filter has matched no connection: the sites of the
    // connections it refused, the first kOtherSites in the order of the log,
    // and whether there were more.
    static constexpr std::size_t kOtherSites = 10;
    std::vector<std::string> otherSites;
    bool moreOtherSites = false;
};

// A connection line that was the last line of the log read: its visitor was
// counted as named, as no line told otherwise, and the line that comes next
// in a later run tells it (CAccumulator::ResolvePendingVisitor).
struct CPendingVisitor {
    std::uint32_t site = 0; // index in m_sites
    std::uint32_t day = 0;  // index in m_dayTable
    friend bool operator==(const CPendingVisitor&, const CPendingVisitor&) = default;
};

// The settings that decide what is counted.
struct CCountSettings {
    bool allSites = true;
    std::string siteText; // the one site counted unless allSites
    bool saveNames = false;
    // The figures by the time of day (the sites' m_hours, m_transfers and
    // m_sessions), which only some forms of the report show.
    bool timeFigures = false;
};

class CAccumulator {
public:
    // A new run: no summary, findings or days yet; a list of sites that is
    // still empty hashes with `key` from now on.
    void Start(const CHashKey& key);
    void SetSettings(const CCountSettings& settings) { m_settings = settings; }
    const CCountSettings& GetSettings() const noexcept { return m_settings; }

    // Counts one line that the driver read, from its facts in `record`;
    // `text` is the address of a connection line or the name of a sent file,
    // `dayOf()` gives the index in m_dayTable of the line's day and `timesOf()`
    // the line's CLineTimes, asked for only where the time figures are
    // counted. The line after an accepted connection line, which `lines`
    // reads ahead, tells its visitor; unless it is a closing line, it is
    // consumed, and the driver does not read it again. `lines` offers ReadAhead(LoginKind&), which
    // gives the login kind of the next line, false at the end of the log;
    // EndReadAhead(consumed); and CountName(*this, site, name), which counts
    // a download of `name` at the site of that index (CountFile, or later),
    // and CountUpload(*this, site, name) the same of an upload where the time
    // figures and the names are counted (CAccumulator::CountUpload, or later).
    template <class Lines, class DayOf, class TimesOf>
    void Count(Lines& lines, const CLineRecord& record, std::string_view text, DayOf dayOf,
               TimesOf timesOf);
    // A line of no kind that counts.
    void CountOther() noexcept { ++m_summary.otherLines; }
    // The look-ahead of Count for the connection of `site`, on `day`, whose
    // line has been read (reading ahead may move it and its text).
    template <class Lines> void ReadVisitor(Lines& lines, CSiteStats& site, std::uint32_t day);

    // A connection line's own part of it: the connection opened, with its
    // site's record made when it is the address's first; the record, or
    // nothing when the connection is refused.
    CSiteStats* AcceptConnection(std::int32_t number, std::string_view address);
    // The same, inline: what Count does where its producer asks for it
    // (kInlineConnections), whose loop keeps its counting at one place out
    // of line; elsewhere inlined it costs the loop more than the call.
    CSiteStats* OpenConnection(std::int32_t number, std::string_view address);
    // Out of line, for OpenConnection: a connection to a site that the
    // filter leaves out, and an address met for the first time.
    void RefuseOtherSite(std::string_view address);
    std::uint32_t AddSite(std::string_view address);
    // The rest, by the login kind of the line that follows.
    void ClassifyVisitor(CSiteStats& site, LoginKind kind, std::uint32_t day);
    // What a closing line and a transfer line do; `name` is the sent file's.
    void CloseConnection(bool hasNumber, std::int32_t number);
    // The same, inline, as OpenConnection is.
    void EndConnection(bool hasNumber, std::int32_t number) noexcept {
        if (!hasNumber) {
            ++m_summary.ignoredWithoutNumber;
            return;
        }
        m_connections.RemoveSite(number);
        ++m_summary.closingLines;
    }
    void CountTransfer(bool hasNumber, std::int32_t number, bool sent, double kilobytes,
                       std::string_view name, std::uint32_t day) {
        CountTransfer(*this, hasNumber, number, sent, kilobytes, name, day);
    }
    // The time figures of a line of `site` that counts, a transfer of
    // `kilobytes` or a connection opened, with the `times` of its line on day
    // `day` (an index in m_dayTable); `name` is a sent file's, `connection`
    // the number of a connection opened.
    void CountTransferTimes(CSiteStats& site, bool sent, double kilobytes, std::uint32_t day,
                            const CLineTimes& times, std::string_view name);
    void CountConnectionTimes(CSiteStats& site, std::uint32_t day, const CLineTimes& times,
                              std::int32_t connection);
    // What a closing line of connection `number` does where the time figures
    // are counted: CloseConnection, and the session of the connection, if it
    // is open, ended at the line's `times`, from one lookup of it.
    void CloseSession(std::int32_t number, const CLineTimes& times);
    // The moments at which the open connections began (MomentOf), where the
    // time figures are counted; a connection that has none here began at an
    // unknown moment.
    CSessionStarts& SessionStarts() noexcept { return m_sessionStarts; }
    const CSessionStarts& SessionStarts() const noexcept { return m_sessionStarts; }
    // Counts a download of `name` at `site`; while names are batched, they
    // wait in small batches (see CFileCounter), their text where it lies.
    void CountFile(CSiteStats& site, std::string_view name) {
        m_fileCounter.Count(site.m_files, name);
    }
    // The same as the producers of Count offer it.
    void CountName(CAccumulator&, std::uint32_t site, std::string_view name) {
        CountFile(m_sites.GetByIndex(site), name);
    }
    // Counts an upload of `name` at the site of index `site`, batched as the
    // downloads are.
    void CountUpload(CAccumulator&, std::uint32_t site, std::string_view name) {
        m_fileCounter.Count(UploadsOf(m_sites.GetByIndex(site)), name);
    }
    // The list of the uploads of `site`, made with its first.
    CFileList& UploadsOf(CSiteStats& site) {
        if (!site.m_uploads)
            site.m_uploads = std::make_unique<CFileList>(m_sites.GetKey());
        return *site.m_uploads;
    }
    // Counts the names waiting.
    void CountPendingFiles() { m_fileCounter.Flush(); }
    // Whether names wait in batches; the text they lie in must then stay
    // until CountPendingFiles.
    void BatchNames(bool batch) {
        if (batch)
            m_fileCounter.BeginBatches();
        else
            m_fileCounter.EndBatches();
    }

    // The index in m_dayTable of a line's day, from its code (CDayCoder);
    // `line` is read only for kDayCodeOfLine.
    std::uint32_t DayIndexOf(std::uint16_t code, std::string_view line) {
        return code == m_dayCode ? m_dayIndex : NewDayIndex(code, line);
    }
    std::uint32_t DayIndexOf(const CLineBlock& block, const CLineRecord& record) {
        return record.day == m_dayCode ? m_dayIndex
                                       : NewDayIndex(record.day, block.GetLine(record.line));
    }
    // The same for a line read on its own.
    std::uint32_t DayIndexOfLine(std::string_view line) {
        return DayIndexOf(m_lineDayCoder.Code(line), line);
    }

    CRunSummary& Summary() noexcept { return m_summary; }
    const CRunSummary& Summary() const noexcept { return m_summary; }
    CRunFindings& Findings() noexcept { return m_findings; }
    const CRunFindings& Findings() const noexcept { return m_findings; }

    // The connection line last read, when the log ended before its visitor
    // line; nothing otherwise.
    const std::optional<CPendingVisitor>& PendingVisitor() const noexcept { return m_pending; }
    // Goes on from figures put back into the lists, the summary and the
    // findings (a saved run's), with `pending` as PendingVisitor.
    void Resume(const std::optional<CPendingVisitor>& pending) {
        m_pending = pending;
        m_openedAny = m_summary.connectionsOpened > 0;
    }
    // The look-ahead of the pending connection line, done now with the login
    // kind of the line that follows it: true when that line is consumed.
    bool ResolvePendingVisitor(LoginKind kind);

    // The open connections: number to the index of their site in m_sites.
    CConnectionList m_connections;
    CSiteList m_sites;
    // The days of the run; the sites' days are counted by their index here.
    CDayTable m_dayTable;

private:
    std::uint32_t NewDayIndex(std::uint16_t code, std::string_view line);
    // The site index of the open connection of a transfer that counts, or
    // kNone after counting why it does not.
    std::uint32_t TransferSite(bool hasNumber, std::int32_t number) noexcept;
    // The site index of the transfer counted, or CSiteList::kNone.
    template <class Lines>
    std::uint32_t CountTransfer(Lines& lines, bool hasNumber, std::int32_t number, bool sent,
                                double kilobytes, std::string_view name, std::uint32_t day);

    // The entry of the transfer just counted, into the lists of `transfers`
    // that it enters.
    void EnterTransfer(CSiteTransfers& transfers, bool sent, double bytes, std::uint32_t day,
                       const CLineTimes& times, std::string_view name);

    CRunFindings m_findings;
    CCountSettings m_settings;
    CRunSummary m_summary;
    CFileCounter m_fileCounter;
    // Whether a connection was opened; until then the sites of the refused
    // ones go to the findings.
    bool m_openedAny = false;
    // The day code met last and its index in m_dayTable; kNoDayCode before
    // the first. kDayCodeOfLine is never kept, as its lines need not share a
    // day.
    static constexpr std::uint32_t kNoDayCode = 0x10000; // no 16-bit code
    std::uint32_t m_dayCode = kNoDayCode;
    std::uint32_t m_dayIndex = 0;
    CDayCoder m_lineDayCoder; // for lines read on their own
    std::optional<CPendingVisitor> m_pending;
    CSessionStarts m_sessionStarts;
};

template <class Lines, class DayOf, class TimesOf>
inline void CAccumulator::Count(Lines& lines, const CLineRecord& record, std::string_view text,
                                DayOf dayOf, TimesOf timesOf) {
    if (record.outside) {
        ++m_summary.linesOutsideDateWindow;
        return;
    }
    switch (record.kind) {
    case LineKind::Other:
        ++m_summary.otherLines;
        return;
    case LineKind::Closing:
        if (m_settings.timeFigures && record.hasNumber) [[unlikely]]
            return CloseSession(record.number, timesOf());
        if constexpr (requires { Lines::kInlineConnections; })
            EndConnection(record.hasNumber, record.number);
        else
            CloseConnection(record.hasNumber, record.number);
        return;
    case LineKind::Sent:
    case LineKind::Received: {
        const bool sent = record.kind == LineKind::Sent;
        const std::uint32_t day = dayOf();
        const std::uint32_t site = CountTransfer(lines, record.hasNumber, record.number, sent,
                                                 record.kilobytes, text, day);
        if (m_settings.timeFigures && site != CSiteList::kNone) [[unlikely]] {
            const CLineTimes& times = timesOf();
            if (!sent && m_settings.saveNames)
                lines.CountUpload(*this, site, times.received);
            CountTransferTimes(m_sites.GetByIndex(site), sent, record.kilobytes, day, times, text);
        }
        return;
    }
    case LineKind::Connection:
        CSiteStats* site;
        if constexpr (requires { Lines::kInlineConnections; })
            site = OpenConnection(record.number, text);
        else
            site = AcceptConnection(record.number, text);
        if (site) {
            const std::uint32_t day = dayOf();
            // Before the look-ahead, which may move on from the line.
            if (m_settings.timeFigures) [[unlikely]]
                CountConnectionTimes(*site, day, timesOf(), record.number);
            ReadVisitor(lines, *site, day);
        }
        return;
    }
}

inline void CAccumulator::ClassifyVisitor(CSiteStats& site, LoginKind kind, std::uint32_t day) {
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

inline CSiteStats* CAccumulator::OpenConnection(std::int32_t number, std::string_view address) {
    if (!m_settings.allSites && m_settings.siteText != address) [[unlikely]] {
        RefuseOtherSite(address);
        return nullptr;
    }
    if (m_connections.Find(number)) {
        ++m_summary.connectionsRefused;
        return nullptr;
    }
    // The site's record holds a copy of the address, which the connection
    // reaches by the record's index.
    std::uint32_t site = m_sites.FindIndex(address);
    if (site == CSiteList::kNone) [[unlikely]]
        site = AddSite(address);
    m_connections.Add({number, site});
    m_openedAny = true;
    ++m_summary.connectionsOpened;
    return &m_sites.GetByIndex(site);
}

inline void CAccumulator::CountTransferTimes(CSiteStats& site, bool sent, double kilobytes,
                                             std::uint32_t day, const CLineTimes& times,
                                             std::string_view name) {
    const int timeOfDay = times.timeOfDay;
    if (!site.m_transfers) [[unlikely]]
        site.m_transfers = std::make_unique<CSiteTransfers>();
    const double bytes = kilobytes * 1024.0;
    const std::int64_t seconds = times.seconds;
    if (site.m_transfers->Count(sent, bytes, seconds)) [[unlikely]]
        EnterTransfer(*site.m_transfers, sent, bytes, day, times, sent ? name : times.received);
    if (timeOfDay < 0)
        return;
    if (!site.m_hours) [[unlikely]]
        site.m_hours = std::make_unique<CSiteHours>();
    if (sent)
        site.m_hours->CountAt(timeOfDay, m_dayTable.GetWeekday(day), [&](CHourStats& hour) {
            hour.m_kbDownloaded += kilobytes;
            ++hour.m_downloads;
        });
    else
        site.m_hours->CountAt(timeOfDay, m_dayTable.GetWeekday(day), [&](CHourStats& hour) {
            hour.m_kbUploaded += kilobytes;
            ++hour.m_uploads;
        });
}

// A transfer of an open connection on an analysed site.
inline std::uint32_t CAccumulator::TransferSite(bool hasNumber, std::int32_t number) noexcept {
    if (!hasNumber) {
        ++m_summary.ignoredWithoutNumber;
        return CSiteList::kNone;
    }
    const CConnectionEntry* connection = m_connections.Find(number);
    if (!connection) {
        ++m_summary.ignoredNoOpenConnection;
        return CSiteList::kNone;
    }
    if (!m_settings.allSites &&
        m_settings.siteText != m_sites.GetByIndex(connection->m_site).m_address) {
        ++m_summary.ignoredOtherSite;
        return CSiteList::kNone;
    }
    return connection->m_site;
}

template <class Lines>
void CAccumulator::ReadVisitor(Lines& lines, CSiteStats& site, std::uint32_t day) {
    LoginKind kind = LoginKind::User;
    const bool readAhead = lines.ReadAhead(kind);
    // Where the log ends, no line tells: a named visitor.
    if (!readAhead)
        kind = GetLoginKind(std::string_view());
    ClassifyVisitor(site, kind, day);
    if (!readAhead) {
        m_pending = CPendingVisitor{m_sites.FindIndex(site.m_address), day};
        return;
    }
    const bool consumed = kind != LoginKind::Closing;
    m_summary.linesConsumedByLookAhead += consumed;
    lines.EndReadAhead(consumed);
}

template <class Lines>
std::uint32_t CAccumulator::CountTransfer(Lines& lines, bool hasNumber, std::int32_t number,
                                          bool sent, double kilobytes, std::string_view name,
                                          std::uint32_t day) {
    const std::uint32_t index = TransferSite(hasNumber, number);
    if (index == CSiteList::kNone)
        return index;
    ++m_summary.transfersCounted;
    CSiteStats& site = m_sites.GetByIndex(index);
    CDayStats& today = site.m_days.At(day);
    if (sent) {
        site.m_kbDownloaded += kilobytes;
        today.m_kbDownloaded += kilobytes;
        ++today.m_downloads;
        if (m_settings.saveNames)
            lines.CountName(*this, index, name);
    } else {
        site.m_kbUploaded += kilobytes;
        today.m_kbUploaded += kilobytes;
        ++today.m_uploads;
    }
    return index;
}

} // namespace orvelle
