// The hub of an analysis: owns the run's state and performs every operation
// of a run. It reaches the window only through CAnalyzerWindow.
#pragma once

#include "logline/LogLine.h"
#include "platform/File.h"
#include "platform/Progress.h"
#include "platform/Time.h"
#include "read/DateFilter.h"
#include "read/LinePipeline.h"
#include "read/LogFile.h"
#include "report/Report.h"
#include "run/AnalyzerWindow.h"
#include "run/RunState.h"
#include "stats/Accumulator.h"
#include "stats/Stats.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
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
    NotServerLog, // lines were read, none with the server's layout (refuseOtherLogs)
    StateRefused, // the saved state could not be read or has other settings
};

// Everything a run goes by, built once before it starts: by the command line
// from its options, by the dialog from its paths and its controls
// (CAnalyzerDlg::ReadControls). The run keeps its own copy; the counting, the
// reading and the report are handed their parts of it.
struct CRunSettings : CCountSettings {
    // The date window, both days within; none: every line counts.
    std::optional<CDateRange> dates;
    // The log files, read as one log in this order; "-": standard input.
    std::vector<std::string> logPaths;
    // The log as the report and the window name it; empty: logPaths joined
    // by ", ".
    std::string logName;
    std::string reportPath;              // as messages name it
    bool reportToStandardOutput = false; // the command line's "-o -"
    ReportFormat format = ReportFormat::Text;
    bool lineFeeds = false; // LF alone ends the lines of the text and CSV forms
    int refreshSeconds = 0; // the web page reloads itself this often; 0: never
    // Lines were read and none has the server's layout: no report then, so
    // that an old one stays (the command line's choice).
    bool refuseOtherLogs = false;
    // The saved state that a run goes on from, when the file exists, and
    // that it leaves at its end; empty: none.
    std::string statePath;
    // Without statePath, the state of each run kept in memory for the next.
    bool stateInMemory = false;
    // The threads that read and decode the log ahead of the run, and count
    // their share of it; none given: those that suit the processors and the
    // run (CLinePipeline::DefaultThreads).
    std::optional<unsigned> readerThreads;
};

class CAnalyzerDlg {
public:
    explicit CAnalyzerDlg(CAnalyzerWindow& window);
    ~CAnalyzerDlg();
    CAnalyzerDlg(const CAnalyzerDlg&) = delete;
    CAnalyzerDlg& operator=(const CAnalyzerDlg&) = delete;

    // One complete analysis with `settings`.
    void RunAnalysis(const CRunSettings& settings);
    // The dialog's Start command: `settings` (the paths and the form) with
    // the filters of the window's controls, then the analysis.
    void RunFromControls(CRunSettings settings);
    // The report of the saved states at `statePaths` together, as though
    // their logs had been counted apart and added up; their settings must
    // agree and are the report's, whose form and file `settings` give.
    void ReportMerged(const std::vector<std::string>& statePaths, const CRunSettings& settings);
    // Stop, the cancel command and window destruction end a run after the
    // current line.
    void OnStop() noexcept { m_bRunning = false; }
    void OnCancel() noexcept { m_bRunning = false; }
    void OnDestroy() noexcept { m_bRunning = false; }

    // The dialog's adapter: the filters of the window's controls into
    // `settings`, each control read once (the controls are disabled while a
    // run lasts); false when the date fields were refused (a message shown).
    bool ReadControls(CRunSettings& settings);
    // Reads and checks the six date fields; nothing after a message.
    std::optional<CDateRange> ReadDateFields();
    // Whether a line lies within the date window of the run.
    bool IsInDateWindow(const CLogLine& line) const { return IsInDateWindow(line.m_text); }
    bool IsInDateWindow(std::string_view line) const { return m_dateFilter.Contains(line); }
    // The counting of one line of m_logFile, line by line: the plainest form
    // of the run's loop, kept for the tests and benchmarks that compare the
    // fast paths with it. A connection line may read the next line ahead.
    void AccumulateLine(const CLogLine& line);
    // The report step of the run: creates the report file, has
    // WriteReportForm fill it (draining m_sites) and puts it in place of the
    // old one; false when it could not be created or written completely (a
    // message has been shown).
    bool WriteReport();
    // Glides the mouse pointer to the centre of a control.
    void GuideCursorTo(ControlId id);

    // Takes `settings` as a run does, and sets the counting and the date
    // window up with them.
    void LoadRunSettings(const CRunSettings& settings);

    RunOutcome GetOutcome() const noexcept { return m_outcome; }
    const CRunSummary& GetSummary() const noexcept { return m_stats.Summary(); }
    const CRunFindings& GetFindings() const noexcept { return m_stats.Findings(); }
    bool IsRunning() const noexcept { return m_bRunning; }

    CLogFile m_logFile;
    CFile m_reportFile;
    CLogLine m_firstLine;
    CLogLine m_lastLine;

    // The statistics of the run, and its lists by their names; a connection
    // or a site is looked up with the list's own Find.
    CAccumulator m_stats;
    CSiteList& m_sites = m_stats.m_sites;
    CConnectionList& m_connections = m_stats.m_connections;
    CDayTable& m_dayTable = m_stats.m_dayTable;

    // The key of the text hashes of a run, drawn when it starts; tests and
    // benchmarks replace it.
    std::function<CHashKey()> m_hashKeySource = [] { return CHashKey::Random(); };
    // The present moment; tests replace it.
    std::function<std::time_t()> m_clock = [] { return std::time(nullptr); };
    // The notice line of the report header.
    const std::string m_notice = "Per-site traffic of an FTP server log";

private:
    // How reading the log ended.
    struct CReadEnd {
        bool reachedEnd = false; // the last line was read
        bool failed = false;     // reading failed; the path and reason follow
        std::string failedPath;
        std::error_code error;
    };
    // The steps of a run: the checks and opening the log (false after a
    // message), the start, the counting loop, and the report with the end.
    bool OpenRun();
    // Shows the status and the run's log and report paths.
    void PublishTexts();
    // m_settings into the counting and the date filter.
    void ApplyRunSettings();
    void BeginRun();
    CReadEnd ReadLog();
    // The counting loop over the lines that `walk` gives, then `finish`
    // (whether the log was read to its end).
    template <class Walk, class Finish> CReadEnd CountLines(Walk& walk, Finish finish);
    // The loop's plainest step, ServeLine then a stretch of one line: the
    // window served when its turn has come, the line that `walk` gives next
    // tested, then counted. Between the lines that serve the window, the
    // loop counts a stretch of lines at once (the walk's CountStretch),
    // which must come to the same; each walk counts its lines at one place,
    // inlined there.
    template <class Walk>
    void ServeLine(Walk& walk, std::uint64_t& linesRead, unsigned linesPerDispatch,
                   unsigned& untilDispatch, int& untilStatus, const std::string& logName);
    void EndRun(const CReadEnd& end);
    // With a saved state: reads it and finds what is new in the logs (false
    // after a message); after the count, keeps the state of the lines read
    // and counts the line held back into the report alone; after the
    // report, saves the state (false after a message).
    bool UsesState() const noexcept {
        return !m_settings.statePath.empty() || m_settings.stateInMemory;
    }
    bool PrepareState();
    void GoOnFromState();
    void KeepState();
    bool SaveState();
    // Counts the held-back line as the last line of the log.
    void CountHeldBackLine(std::string_view line);
    // The window's turn on the run's line `lineCount`: its messages and idle
    // work every `linesPerDispatch` lines, the status every 100, with the
    // run's LogName, `logName`.
    void ServeWindow(std::uint32_t lineCount, unsigned linesPerDispatch, unsigned& untilDispatch,
                     int& untilStatus, const std::string& logName);
    void ShowLineCount(std::uint32_t lineCount, const std::string& logName);
    // The run's log files, and the log as the report and the window name it.
    std::vector<std::string> LogPaths() const;
    std::string LogName() const;
    // Disables or enables the controls that must not change during a run.
    void EnableInputControls(bool enable);
    void SetProgressPos(std::uint64_t position);
    // Deletes every record left in both lists, one progress step each.
    void FreeLists();
    // Creates the report file; false after "Cannot Create : ", or when the
    // wait for a reader was stopped.
    bool OpenReportFile();
    // Closes the report file, which then takes the place of the old one;
    // false after "Cannot write : " when this or anything written before
    // failed, and false without a message when a stop was asked for.
    bool CloseReportFile(bool written);
    // Whether the report path names one of `paths`, the logs or the states
    // of a merge (standard input among them when it is a file); such a run
    // would replace what it reads with its report.
    bool ReportIsOneOf(const std::vector<std::string>& paths) const;

    CAnalyzerWindow& m_window;
    CRunSettings m_settings;          // of the run, or of the last one
    mutable CDateFilter m_dateFilter; // of m_settings.dates
    std::string m_status;
    bool m_bRunning = false;
    bool m_reportWaitStopped = false; // Stop ended a wait of the report's file
    CProgressScale m_readScale;
    std::uint16_t m_progressMaximum = 0;
    std::uint16_t m_progressPos = 0;
    std::uint64_t m_progressNext = 0; // the first position that can move the bar
    RunOutcome m_outcome = RunOutcome::None;

    // Of a run with a saved state.
    std::optional<CRunState> m_savedState;
    CLogPlan m_plan;
    std::vector<std::uint8_t> m_stateBytes;
    std::vector<std::uint8_t> m_keptState; // in memory, from the last run
    // The lines that the state had counted, and whether it named a first line.
    std::uint64_t m_linesBefore = 0;
    std::uint64_t m_linesCutBefore = 0;
    bool m_firstLineBefore = false;
};

} // namespace orvelle
