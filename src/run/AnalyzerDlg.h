// The hub of an analysis: owns the run's state and performs every operation
// of a run. It reaches the window only through CAnalyzerWindow.
#pragma once

#include "logline/LogLine.h"
#include "platform/File.h"
#include "platform/Time.h"
#include "read/DateFilter.h"
#include "read/LinePipeline.h"
#include "read/LogFile.h"
#include "run/AnalyzerWindow.h"
#include "stats/Stats.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {

// How the last command ended, for front ends that report it (exit status).
enum class RunOutcome {
    None,         // no run yet
    Completed,    // the report was written
    DatesRefused, // the date fields were refused
    CannotOpen,   // the log could not be opened
    CannotRead,   // the log failed while it was read
    CannotCreate, // the report could not be created
    CannotWrite,  // the report could not be written completely
    Stopped,      // stopped before the report was in place
    ReportIsLog,  // the report file is one of the logs
};

// The settings a run reads from the controls. The controls are disabled while
// a run lasts, so they are read once when it starts.
struct CRunSettings {
    bool allSites = true;
    std::string siteText;
    bool saveNames = false;
    bool noDateFilter = true;
};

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

// The forms of the report.
enum class ReportFormat { Text, Json, Csv, CsvFiles, CsvDays, Html };

// Scales a count that may not fit the progress bar's 16-bit range.
class CProgressScale {
public:
    explicit CProgressScale(std::uint64_t maximum = 0) noexcept
        : m_divisor(maximum > 0xFFFF ? (maximum + 0xFFFE) / 0xFFFF : 1) {}
    std::uint16_t operator()(std::uint64_t value) const noexcept {
        const std::uint64_t scaled = value / m_divisor;
        return static_cast<std::uint16_t>(scaled > 0xFFFF ? 0xFFFF : scaled);
    }
    std::uint64_t GetDivisor() const noexcept { return m_divisor; }

private:
    std::uint64_t m_divisor;
};

class CAnalyzerDlg {
public:
    explicit CAnalyzerDlg(CAnalyzerWindow& window);
    ~CAnalyzerDlg();
    CAnalyzerDlg(const CAnalyzerDlg&) = delete;
    CAnalyzerDlg& operator=(const CAnalyzerDlg&) = delete;

    // The Start command: one complete analysis.
    void RunAnalysis();
    // Stop, the cancel command and window destruction end a run after the
    // current line.
    void OnStop() noexcept { m_bRunning = false; }
    void OnCancel() noexcept { m_bRunning = false; }
    void OnDestroy() noexcept { m_bRunning = false; }

    // Reads and checks the six date fields into the date window.
    bool ValidateDateFields();
    // Whether a line lies within the date window of the run.
    bool IsInDateWindow(const CLogLine& line) const { return IsInDateWindow(line.m_text); }
    bool IsInDateWindow(std::string_view line) const { return m_dateFilter.Contains(line); }
    // The statistics update for one line; may read one line ahead.
    void AccumulateLine(const CLogLine& line);
    const CConnectionEntry* FindConnection(const CConnectionEntry& search) noexcept;
    CSiteStats* FindSite(const CSiteStats& search) noexcept;
    // Writes the report and drains m_sites; false when it could not be
    // created or written completely (a message has been shown).
    bool WriteReport();
    // Glides the mouse pointer to the centre of a control.
    void GuideCursorTo(ControlId id);

    // The same for the facts of the line, on the day of m_dayTable's index
    // `day`; the line itself may move in m_logFile's buffer once it reads
    // ahead.
    void AccumulateFacts(const CLineFacts& facts, std::uint32_t day);
    // The same for a line that a reader decoded into `record` of `block`,
    // unless it is a connection line.
    void AccumulateRecord(const CLineBlock& block, const CLineRecord& record);
    // The update for a connection line and for a transfer line.
    void OpenConnection(const CLineFacts& facts, std::uint32_t day);
    void AccumulateTransfer(const CLineFacts& facts, std::uint32_t day);
    // What a closing line and a transfer line do, from their decoded fields,
    // whether a reader or the line itself gave them; `name` is the sent
    // file's.
    void CloseConnection(bool hasNumber, std::int32_t number);
    void CountTransfer(bool hasNumber, std::int32_t number, bool sent, double kilobytes,
                       std::string_view name, std::uint32_t day);
    // A connection line's own part of it: the connection opened, with its
    // site's record made when it is the address's first; the record, or
    // nothing when the connection is refused.
    CSiteStats* AcceptConnection(const CLineFacts& facts);
    // The rest, by the login kind of the line that follows.
    void ClassifyVisitor(CSiteStats& site, LoginKind kind, std::uint32_t day);
    // The index in m_dayTable of a line's day, from its code (CDayCoder);
    // `line` is read only for kDayCodeOfLine.
    std::uint32_t DayIndexOf(std::uint16_t code, std::string_view line) {
        return code == m_dayCode ? m_dayIndex : NewDayIndex(code, line);
    }
    std::uint32_t DayIndexOf(const CLineBlock& block, const CLineRecord& record) {
        return record.day == m_dayCode ? m_dayIndex
                                       : NewDayIndex(record.day, block.GetLine(record.line));
    }
    // Reads the filter settings from the controls (RunAnalysis does it).
    void LoadRunSettings();
    // Shows the status, the log path and the report path.
    void PublishTexts();

    RunOutcome GetOutcome() const noexcept { return m_outcome; }
    const CRunSummary& GetSummary() const noexcept { return m_summary; }
    const CRunFindings& GetFindings() const noexcept { return m_findings; }
    bool IsRunning() const noexcept { return m_bRunning; }

    // The log files read as one log; empty: m_logPath alone.
    std::vector<std::string> m_logPaths;
    CLogFile m_logFile;
    CFile m_reportFile;
    std::string m_status;
    std::string m_logPath;
    std::string m_reportPath;
    bool m_reportToStandardOutput = false; // the CLI's "-o -"
    ReportFormat m_reportFormat = ReportFormat::Text;
    CLogLine m_firstLine;
    CLogLine m_lastLine;
    bool m_bRunning = false;

    // The date window.
    int m_fromYear = 0;
    int m_toYear = 0;
    int m_fromMonth = 0;
    int m_toMonth = 0;
    int m_fromDay = 0;
    int m_toDay = 0;

    CSiteList m_sites;
    CConnectionList m_connections;
    // The days of the run; the sites' days are counted by their index here.
    CDayTable m_dayTable;

    // The threads that read and decode the log ahead of the run.
    unsigned m_readerThreads = CLinePipeline::DefaultThreads();

    // The key of the text hashes of a run, drawn when it starts; tests and
    // benchmarks replace it.
    std::function<CHashKey()> m_hashKeySource = [] { return CHashKey::Random(); };
    // The present moment; tests replace it.
    std::function<std::time_t()> m_clock = [] { return std::time(nullptr); };
    // The notice line of the report header.
    std::string m_notice = "Per-site traffic of an FTP server log";

private:
    // Disables or enables the controls that must not change during a run.
    void EnableInputControls(bool enable);
    void SetProgressPos(std::uint64_t position);
    // Deletes every record left in both lists, one progress step each.
    void FreeLists();
    // The JSON and CSV forms of the report; drain m_sites as the text does.
    bool WriteStructuredReport();
    // The report as a web page; drains m_sites the same way.
    bool WriteHtmlReport();
    // Creates the report file and sets the progress bar to a step per site;
    // false after "Cannot Create : ".
    bool OpenReportFile(CProgressScale& scale);
    // Closes the report file, which then takes the place of the old one;
    // false after "Cannot write : " when this or anything written before
    // failed, and false without a message when a stop was asked for.
    bool CloseReportFile(bool written);
    // Whether the report path names one of the logs (standard input among
    // them when it is a file); such a run would replace its own log.
    bool ReportIsALog() const;

    CAnalyzerWindow& m_window;
    CRunSettings m_settings;
    mutable CDateFilter m_dateFilter; // of the run's settings
    CProgressScale m_readScale;
    std::uint16_t m_progressMaximum = 0;
    std::uint16_t m_progressPos = 0;
    std::uint64_t m_progressNext = 0; // the first position that can move the bar
    RunOutcome m_outcome = RunOutcome::None;
    // Counts the downloaded names; while a run reads its blocks, the names
    // wait in batches in the run's blocks, which are kept until then.
    CFileCounter m_fileCounter;
    CRunSummary m_summary;
    CRunFindings m_findings;
    // The day code met last and its index in m_dayTable; kDayCodeOfLine is
    // never kept, as its lines need not share a day.
    std::uint32_t NewDayIndex(std::uint16_t code, std::string_view line);
    std::uint16_t m_dayCode = kDayCodeOfLine;
    std::uint32_t m_dayIndex = 0;
    CDayCoder m_lineDayCoder; // for AccumulateLine
};

} // namespace orvelle
