#include "run/AnalyzerDlg.h"

#include "platform/Error.h"
#include "platform/Text.h"

#include <algorithm>
#include <utility>

namespace orvelle {

namespace {

// The controls that accept no input while a run lasts, in the order in which
// they are disabled and enabled again.
constexpr ControlId kInputControls[] = {
    ControlId::Start,      ControlId::AllSites,  ControlId::NoDateFilter, ControlId::FromDay,
    ControlId::ToDay,      ControlId::FromMonth, ControlId::ToMonth,      ControlId::FromYear,
    ControlId::ToYear,     ControlId::Open,      ControlId::Save,         ControlId::Site,
    ControlId::SaveNames,  ControlId::LogPath,   ControlId::ReportPath,   ControlId::Close,
    ControlId::ViewReport,
};

// The progress bar shows thousands of bytes.
constexpr std::uint64_t kBytesPerProgressUnit = 1000;

// The run's walk through the decoded blocks, in the order of the log. It
// holds the block of the next line and, while that holds none of the
// driver's own lines yet, the one with the driver's last line (lines that the
// look-ahead consumed are not the driver's).
class CBlockWalk {
public:
    // `connections` is the table whose entries the records' numbers are
    // looked up in.
    CBlockWalk(CLinePipeline& lines, const CConnectionList& connections)
        : m_lines(lines), m_connections(connections), m_block(lines.Next()) {
        Enter();
    }

    // The block of the next line; nothing at the end of the log.
    const CLineBlock* GetBlock() const noexcept { return m_block.get(); }
    bool AtBlockEnd() const noexcept { return m_index == m_lineTotal; }
    // On to the next block; false at the end of the log.
    bool NextBlock() {
        if (m_block.get() == m_lastBlock) {
            m_lines.Recycle(std::move(m_previous));
            m_previous = std::move(m_block);
        } else {
            m_lines.Recycle(std::move(m_block));
        }
        m_block = m_lines.Next();
        Enter();
        return m_block != nullptr;
    }
    std::string_view NextLine() const noexcept { return m_block->GetLine(m_index); }
    // Steps over the next line: its record, or nothing for another line.
    const CLineRecord* Take(bool driversLine) noexcept {
        if (driversLine) {
            m_lastBlock = m_block.get();
            m_lastIndex = m_index;
        }
        const CLineRecord* record = nullptr;
        if (m_nextRecord != m_recordsEnd && m_nextRecord->line == m_index) {
            record = m_nextRecord++;
#if defined(__GNUC__)
            // What a later record will read: its text, an address or a file
            // name, which its reader left in another processor's cache, and
            // its connection's slot, which a table of many connections
            // keeps out of the cache.
            if (m_recordsEnd - m_nextRecord > kTextAhead) {
                const CLineRecord& later = m_nextRecord[kTextAhead];
                __builtin_prefetch(m_text + later.textOffset);
                m_connections.Prefetch(later.number);
                // A connection's visitor is told by the line that follows.
                if (later.kind == LineKind::Connection) {
                    const char* next = m_text + m_block->m_lineEnds[later.line];
                    __builtin_prefetch(next);
                    __builtin_prefetch(next + 64);
                }
            }
#endif
        }
        ++m_index;
        return record;
    }
    // Lines cut at the longest line kept, in the blocks entered so far.
    std::uint64_t GetLinesCut() const noexcept {
        return m_linesCut;
    }
    // The reader's progress once the line taken last is read.
    std::uint64_t GetProgress() const noexcept {
        return m_block->GetProgress(m_index - 1);
    }
    std::string_view GetLastLine() const noexcept {
        return m_lastBlock->GetLine(m_lastIndex);
    }

private:
    void Enter() noexcept {
        m_index = 0;
        m_text = m_block ? m_block->m_text.storage.data() + m_block->m_text.begin : nullptr;
        m_lineTotal = m_block ? m_block->GetLineCount() : 0;
        m_nextRecord = m_block ? m_block->m_records.data() : nullptr;
        m_recordsEnd = m_block ? m_nextRecord + m_block->m_records.size() : nullptr;
        m_linesCut += m_block && m_block->m_text.cut;
    }

    static constexpr std::ptrdiff_t kTextAhead = 8;

    CLinePipeline& m_lines;
    const CConnectionList& m_connections;
    std::unique_ptr<CLineBlock> m_block;
    const char* m_text = nullptr; // of m_block
    std::unique_ptr<CLineBlock> m_previous;
    std::size_t m_index = 0; // the next line of m_block
    std::size_t m_lineTotal = 0;
    const CLineRecord* m_nextRecord = nullptr; // of the next line or a later one
    const CLineRecord* m_recordsEnd = nullptr;
    const CLineBlock* m_lastBlock = nullptr;
    std::size_t m_lastIndex = 0;
    std::uint64_t m_linesCut = 0;
};

} // namespace

CAnalyzerDlg::CAnalyzerDlg(CAnalyzerWindow& window) : m_window(window) {}

CAnalyzerDlg::~CAnalyzerDlg() = default;

void CAnalyzerDlg::PublishTexts() {
    m_window.UpdateData(m_status, m_logPath, m_reportPath);
}

void CAnalyzerDlg::LoadRunSettings() {
    m_settings.allSites = m_window.IsChecked(ControlId::AllSites);
    m_settings.siteText =
        m_settings.allSites ? std::string() : m_window.GetControlText(ControlId::Site, npos);
    m_settings.saveNames = m_window.IsChecked(ControlId::SaveNames);
    m_settings.noDateFilter = m_window.IsChecked(ControlId::NoDateFilter);
    m_dateFilter = m_settings.noDateFilter
                       ? CDateFilter()
                       : CDateFilter(CTime::FromDate(m_fromYear, m_fromMonth, m_fromDay),
                                     CTime::FromDate(m_toYear, m_toMonth, m_toDay));
}

void CAnalyzerDlg::EnableInputControls(bool enable) {
    for (const ControlId id : kInputControls)
        m_window.EnableControl(id, enable);
}

void CAnalyzerDlg::SetProgressPos(std::uint64_t position) {
    // Most lines do not reach the next step of the bar.
    if (position < m_progressNext)
        return;
    const std::uint16_t scaled =
        std::min(m_readScale(position / kBytesPerProgressUnit), m_progressMaximum);
    m_progressNext = (std::uint64_t{scaled} + 1) * m_readScale.GetDivisor() * kBytesPerProgressUnit;
    if (scaled != m_progressPos) {
        m_progressPos = scaled;
        m_window.SetProgressPos(scaled);
    }
}

void CAnalyzerDlg::RunAnalysis() {
    if (!m_window.IsChecked(ControlId::NoDateFilter) && !ValidateDateFields()) {
        m_outcome = RunOutcome::DatesRefused;
        return;
    }
    if (ReportIsALog()) {
        m_window.ShowMessage("The report file is the log file : " + m_reportPath);
        GuideCursorTo(ControlId::Save);
        m_outcome = RunOutcome::ReportIsLog;
        return;
    }
    std::string failedPath;
    std::error_code error;
    if (!m_logFile.Open(m_logPaths.empty() ? std::vector<std::string>{m_logPath} : m_logPaths,
                        &failedPath, &error)) {
        m_window.ShowFileMessage("Cannot open : " + failedPath, ErrorText(error));
        GuideCursorTo(ControlId::Open);
        m_outcome = RunOutcome::CannotOpen;
        return;
    }
    m_bRunning = true;
    LoadRunSettings();
    EnableInputControls(false);

    const std::uint64_t units = m_logFile.GetTotalSize() / kBytesPerProgressUnit;
    m_readScale = CProgressScale(units);
    m_progressMaximum = m_readScale(units);
    m_window.SetProgressRange(m_progressMaximum);
    m_window.SetProgressStep(1);
    m_progressPos = 0;
    m_progressNext = 0;

    // A run that reads no line shows no dates of an earlier one.
    m_firstLine = CLogLine();
    m_lastLine = CLogLine();
    m_summary = CRunSummary();
    m_findings = CRunFindings();
    m_dayTable.Clear();
    m_dayCode = kDayCodeOfLine;
    std::uint32_t lineCount = 0;
    m_logFile.Seek(0);
    m_status = "Reading lines ...";
    PublishTexts();

    // A key of its own for every run, which no one who writes names into the
    // log can know.
    m_sites.SetKey(m_hashKeySource());
    // While the log gives no data, the window stays alive and Stop ends the
    // wait.
    CLinePipeline lines(m_logFile, m_dateFilter, m_readerThreads, [this] {
        m_window.DispatchWhileWaiting();
        return m_bRunning;
    });
    CBlockWalk walk(lines, m_connections);
    std::uint64_t linesRead = 0;
    std::uint64_t otherLines = 0;
    int untilStatus = 100; // lines until the status shows the count again
    m_fileCounter.BeginBatches();
    // On to the next block, once the names waiting to be counted, which may
    // lie in the block given back, are counted; false at the end.
    const auto nextBlock = [&] {
        m_fileCounter.Flush();
        return walk.NextBlock();
    };
    while (m_bRunning) {
        if (walk.AtBlockEnd() && !nextBlock())
            break;
        m_window.DispatchPendingMessage();
        for (long count = 0; m_window.OnIdle(count); ++count) {
        }
        ++lineCount;
        if (--untilStatus == 0) {
            untilStatus = 100;
            m_status = "Reading line number ";
            AppendUnsigned(m_status, lineCount);
            PublishTexts();
        }
        if (linesRead++ == 0)
            m_firstLine = CLogLine(walk.NextLine());
        if (!m_findings.serverLayout)
            m_findings.serverLayout = HasServerLayout(walk.NextLine());
        const CLineBlock& block = *walk.GetBlock();
        const CLineRecord* record = walk.Take(true);
        std::uint64_t progress = walk.GetProgress();
        if (!record)
            ++otherLines;
        else if (record->outside)
            ++m_summary.linesOutsideDateWindow;
        else if (record->kind != LineKind::Connection)
            AccumulateRecord(block, *record);
        else if (CSiteStats* site = AcceptConnection(block.GetFacts(*record))) {
            const std::uint32_t day = DayIndexOf(block, *record);
            // The line that follows tells the visitor; unless it closes the
            // connection, the driver does not read it again.
            const bool readAhead = !walk.AtBlockEnd() || nextBlock();
            const LoginKind kind = GetLoginKind(readAhead ? walk.NextLine() : std::string_view());
            ClassifyVisitor(*site, kind, day);
            if (kind != LoginKind::Closing && readAhead) {
                ++m_summary.linesConsumedByLookAhead;
                walk.Take(false);
                progress = walk.GetProgress();
            }
        }
        SetProgressPos(progress);
    }
    m_summary.linesRead = linesRead;
    m_summary.otherLines += otherLines;
    m_summary.linesCut = walk.GetLinesCut();
    m_fileCounter.EndBatches();
    if (linesRead > 0)
        m_lastLine = CLogLine(walk.GetLastLine());
    m_summary.connectionsLeftOpen = m_connections.GetCount();
    const bool reachedEnd = walk.GetBlock() == nullptr;
    lines.Stop();
    const bool readFailed = reachedEnd && m_logFile.Failed();
    if (readFailed) {
        failedPath = m_logFile.GetFailedPath();
        error = m_logFile.GetError();
    }
    const bool stopped = !m_bRunning;
    m_logFile.Close();
    m_window.SetProgressPos(0);

    bool reported = false;
    if (readFailed)
        m_outcome = RunOutcome::CannotRead;
    else if (stopped)
        m_outcome = RunOutcome::Stopped;
    else
        reported = WriteReport(); // sets the outcome

    m_status = "Freeing Memory";
    PublishTexts();
    FreeLists();
    m_status.clear();
    PublishTexts();
    EnableInputControls(true);
    m_window.SetProgressPos(0);

    if (readFailed)
        m_window.ShowFileMessage("Cannot read : " + failedPath, ErrorText(error));
    else if (reported)
        m_window.ShowMessage("Parsing completed");
}

bool CAnalyzerDlg::ReportIsALog() const {
    if (m_reportToStandardOutput)
        return false;
    const auto report = IdentifyFile(m_reportPath);
    // Only a regular file is lost when it is replaced by its report.
    if (!report || !report->regular)
        return false;
    for (const std::string& path :
         m_logPaths.empty() ? std::vector<std::string>{m_logPath} : m_logPaths) {
        const auto log = path == "-" ? IdentifyStandardInput() : IdentifyFile(path);
        if (log && *log == *report)
            return true;
    }
    return false;
}

void CAnalyzerDlg::FreeLists() {
    m_dayTable.Clear();
    {
        auto entries = m_connections.RemoveAll();
        const CProgressScale scale(entries.size());
        m_window.SetProgressRange(scale(entries.size()));
        m_window.SetProgressStep(1);
        for (std::uint64_t deleted = 1; deleted <= entries.size(); ++deleted) {
            if (deleted % scale.GetDivisor() == 0)
                m_window.StepProgress();
        }
    }
    const std::size_t sites = m_sites.GetCount();
    const CProgressScale scale(sites);
    m_window.SetProgressRange(scale(sites));
    m_window.SetProgressStep(1);
    for (std::uint64_t deleted = 1; !m_sites.IsEmpty(); ++deleted) {
        m_sites.RemoveHead().reset();
        if (deleted % scale.GetDivisor() == 0)
            m_window.StepProgress();
    }
}

void CAnalyzerDlg::GuideCursorTo(ControlId id) {
    CPoint point;
    if (!m_window.GetCursorPos(point))
        return;
    const CRect rect = m_window.GetControlRect(id);
    const CPoint target{rect.left + (rect.right - rect.left) / 2,
                        rect.top + (rect.bottom - rect.top) / 2};
    m_window.UpdateWindow();
    while (!(point == target)) {
        if (point.x != target.x)
            point.x += point.x < target.x ? 1 : -1;
        if (point.y != target.y)
            point.y += point.y < target.y ? 1 : -1;
        m_window.SetCursorPos(point);
    }
}

} // namespace orvelle
