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
    NotServerLog, // lines were read, none with the server's layout (m_refuseOtherLogs)
    StateRefused, // the saved state could not be read or has other settings
};

// The settings a run reads from the controls. The controls are disabled while
// a run lasts, so they are read once when it starts.
struct CRunSettings : CCountSettings {
    bool noDateFilter = true;
};

class CAnalyzerDlg {
public:
    explicit CAnalyzerDlg(CAnalyzerWindow& window);
    ~CAnalyzerDlg();
    CAnalyzerDlg(const CAnalyzerDlg&) = delete;
    CAnalyzerDlg& operator=(const CAnalyzerDlg&) = delete;

    // The Start command: one complete analysis.
    void RunAnalysis();
    // The report of the saved states at `statePaths` together, as though
    // their logs had been counted apart and added up; their settings must
    // agree.
    void ReportMerged(const std::vector<std::string>& statePaths);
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

    // Reads the filter settings from the controls and sets the counting and
    // the date window up with them, as a run does (the date fields read
    // before, when the date filter is on).
    void LoadRunSettings();
    // Shows the status, the log path and the report path.
    void PublishTexts();

    RunOutcome GetOutcome() const noexcept { return m_outcome; }
    const CRunSummary& GetSummary() const noexcept { return m_stats.Summary(); }
    const CRunFindings& GetFindings() const noexcept { return m_stats.Findings(); }
    bool IsRunning() const noexcept { return m_bRunning; }

    // The saved state that a run goes on from, when the file exists, and
    // that it leaves at its end; empty: none.
    std::string m_statePath;
    // Without m_statePath, the state of each run kept in memory for the next.
    bool m_stateInMemory = false;
    // The web page reloads itself this often, in seconds; 0: never.
    int m_refreshSeconds = 0;
    // The log files read as one log; empty: m_logPath alone.
    std::vector<std::string> m_logPaths;
    CLogFile m_logFile;
    CFile m_reportFile;
    std::string m_status;
    std::string m_logPath;
    std::string m_reportPath;
    bool m_reportToStandardOutput = false; // the CLI's "-o -"
    ReportFormat m_reportFormat = ReportFormat::Text;
    bool m_reportLineFeeds = false; // LF alone ends the lines of the text and CSV forms
    // Lines were read and none has the server's layout: no report then, so
    // that an old one stays (the command line's choice; the dialog writes it).
    bool m_refuseOtherLogs = false;
    CLogLine m_firstLine;
    CLogLine m_lastLine;
    bool m_bRunning = false;
    bool m_reportWaitStopped = false; // Stop ended a wait of the report's file

    // The date window.
    int m_fromYear = 0;
    int m_toYear = 0;
    int m_fromMonth = 0;
    int m_toMonth = 0;
    int m_fromDay = 0;
    int m_toDay = 0;

    // The statistics of the run, and its lists by their names; a connection
    // or a site is looked up with the list's own Find.
    CAccumulator m_stats;
    CSiteList& m_sites = m_stats.m_sites;
    CConnectionList& m_connections = m_stats.m_connections;
    CDayTable& m_dayTable = m_stats.m_dayTable;

    // The threads that read and decode the log ahead of the run, and count
    // their share of it.
    unsigned m_readerThreads = CLinePipeline::DefaultThreads();

    // The key of the text hashes of a run, drawn when it starts; tests and
    // benchmarks replace it.
    std::function<CHashKey()> m_hashKeySource = [] { return CHashKey::Random(); };
    // The present moment; tests replace it.
    std::function<std::time_t()> m_clock = [] { return std::time(nullptr); };
    // The notice line of the report header.
    std::string m_notice = "Per-site traffic of an FTP server log";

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
    // The two halves of LoadRunSettings: the controls into m_settings, once
    // a run (OpenRun), and m_settings with the date fields into the counting
    // and the date filter (BeginRun).
    void ReadRunSettings();
    void ApplyRunSettings();
    void BeginRun();
    CReadEnd ReadLog();
    // The counting loop over the lines that `walk` gives, then `finish`
    // (whether the log was read to its end).
    template <class Walk, class Finish> CReadEnd CountLines(Walk& walk, Finish finish);
    void EndRun(const CReadEnd& end);
    // With a saved state: reads it and finds what is new in the logs (false
    // after a message); after the count, keeps the state of the lines read
    // and counts the line held back into the report alone; after the
    // report, saves the state (false after a message).
    bool UsesState() const noexcept { return !m_statePath.empty() || m_stateInMemory; }
    bool PrepareState();
    void GoOnFromState();
    void KeepState();
    bool SaveState();
    // Counts the held-back line as the last line of the log.
    void CountHeldBackLine(std::string_view line);
    // The window's turn on the run's line `lineCount`: its messages and idle
    // work every `linesPerDispatch` lines, the status every 100.
    void ServeWindow(std::uint32_t lineCount, unsigned linesPerDispatch, unsigned& untilDispatch,
                     int& untilStatus);
    void ShowLineCount(std::uint32_t lineCount);
    // The log files, m_logPath alone unless m_logPaths names them.
    std::vector<std::string> LogPaths() const;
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
