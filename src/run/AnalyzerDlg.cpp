/*
 * Carries one run from the settings to the finished report. RunAnalysis sets the path: OpenRun
 * refuses bad files before a line is read, BeginRun resets the counters, ReadLog counts the lines
 * into m_stats, KeepState encodes what a later run goes on from, and EndRun writes the report and
 * frees the lists. ReportMerged reaches the same WriteReport without reading a log, by merging
 * saved states into m_stats. The loops call the window while they work, so they look at m_bRunning
 * again afterwards to learn whether to go on. A refusal or failure leaves its reason in m_outcome.
 */
#include "run/AnalyzerDlg.h"

#include "platform/Error.h"
#include "platform/Text.h"
#include "stats/LineSources.h"
#include "stats/ParallelCount.h"

#include <algorithm>
#include <optional>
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

// The report's progress on the window's bar.
class CWindowProgress final : public CReportProgress {
public:
    explicit CWindowProgress(CAnalyzerWindow& window) noexcept : m_window(window) {}
    // The step is set along with the maximum, so that one call of Step moves the bar by one unit
    // of the new range.
    void SetRange(std::uint16_t maximum) override {
        m_window.SetProgressRange(maximum);
        m_window.SetProgressStep(1);
    }
    void Step() override { m_window.StepProgress(); }
    bool StopRequested() override { return m_window.StopRequested(); }

private:
    // Held by reference, so the window has to outlive this object; WriteReport makes one on its
    // stack for a single report.
    CAnalyzerWindow& m_window;
};

} // namespace

CAnalyzerDlg::CAnalyzerDlg(CAnalyzerWindow& window) : m_window(window) {}

CAnalyzerDlg::~CAnalyzerDlg() = default;

// Sends all three texts together, so m_status has to be set before the call.
void CAnalyzerDlg::PublishTexts() {
    m_window.UpdateData(m_status, LogName(), m_settings.reportPath);
}

void CAnalyzerDlg::LoadRunSettings(const CRunSettings& settings) {
    m_settings = settings;
    ApplyRunSettings();
}

// Fills in what the form shows and leaves the other members of `settings` as the caller gave them.
// A date filter that is switched on but yields no range refuses the run; `settings` is then partly
// filled and must not be used.
bool CAnalyzerDlg::ReadControls(CRunSettings& settings) {
    settings.allSites = m_window.IsChecked(ControlId::AllSites);
    settings.siteText =
        settings.allSites ? std::string() : m_window.GetControlText(ControlId::Site, npos);
    settings.saveNames = m_window.IsChecked(ControlId::SaveNames);
    // Clears a range that came in with the settings, so that a ticked NoDateFilter really leaves
    // the run without dates.
    settings.dates.reset();
    if (!m_window.IsChecked(ControlId::NoDateFilter)) {
        settings.dates = ReadDateFields();
        if (!settings.dates) {
            m_outcome = RunOutcome::DatesRefused;
            return false;
        }
    }
    return true;
}

// Takes its own copy, so that refused dates leave m_settings and the caller's settings as they
// were.
void CAnalyzerDlg::RunFromControls(CRunSettings settings) {
    if (ReadControls(settings))
        RunAnalysis(settings);
}

// Passes m_settings on to the counting and to the date filter. It has to run after m_settings is
// replaced and before lines are counted, or they would go by the settings of an earlier run.
void CAnalyzerDlg::ApplyRunSettings() {
    // Counted only for a form that shows them, or where a saved state holds
    // them (PrepareState).
    m_settings.timeFigures = ShowsTimeFigures(m_settings.format);
    m_stats.SetSettings(m_settings);
    m_dateFilter = CDateFilter(m_settings.dates);
}

void CAnalyzerDlg::EnableInputControls(bool enable) {
    for (const ControlId id : kInputControls)
        m_window.EnableControl(id, enable);
}

void CAnalyzerDlg::SetProgressPos(std::uint64_t position) {
    // Most lines do not reach the next step of the bar.
    if (position < m_progressNext)
        return;
    // The cap keeps the bar within the range that BeginRun gave the window, whatever position
    // comes in.
    const std::uint16_t scaled =
        std::min(m_readScale(position / kBytesPerProgressUnit), m_progressMaximum);
    // The byte position at which the scaled value can next rise, so that calls before it return at
    // once. With a divisor of 3 and a scaled value of 4 it is (4 + 1) * 3 * 1000 = 15000. Widening
    // `scaled` first keeps the product in 64 bits.
    m_progressNext = (std::uint64_t{scaled} + 1) * m_readScale.GetDivisor() * kBytesPerProgressUnit;
    if (scaled != m_progressPos) {
        m_progressPos = scaled;
        m_window.SetProgressPos(scaled);
    }
}

// A run that OpenRun refuses ends here without EndRun, so OpenRun has to leave nothing open and no
// control disabled.
void CAnalyzerDlg::RunAnalysis(const CRunSettings& settings) {
    // The run goes by the settings it started with.
    m_settings = settings;
    ApplyRunSettings();
    if (!OpenRun())
        return;
    BeginRun();
    const CReadEnd end = ReadLog();
    // A state is kept just for a log read to its end without failure or stop; otherwise
    // m_stateBytes stays empty and SaveState writes nothing. This comes before EndRun, which
    // writes the report and then frees the lists that were counted into.
    if (UsesState() && end.reachedEnd && !end.failed && m_bRunning)
        KeepState();
    EndRun(end);
}

// The list of paths takes precedence here, while LogName prefers the single name. Without a list
// the result still has one entry, the log name.
std::vector<std::string> CAnalyzerDlg::LogPaths() const {
    return m_settings.logPaths.empty() ? std::vector<std::string>{m_settings.logName}
                                       : m_settings.logPaths;
}

std::string CAnalyzerDlg::LogName() const {
    if (!m_settings.logName.empty())
        return m_settings.logName;
    std::string name;
    // The separator goes in front of a path once the name holds text, so "a.log" and "b.log" give
    // "a.log, b.log".
    for (const std::string& path : m_settings.logPaths)
        name += (name.empty() ? "" : ", ") + path;
    return name;
}

// Makes the checks that can refuse a run, with the overwriting of a log by its report first.
// PrepareState sets the outcome of its own refusals; the other branches set theirs here.
bool CAnalyzerDlg::OpenRun() {
    if (ReportIsOneOf(LogPaths())) {
        m_window.ShowMessage("The report file is the log file : " + m_settings.reportPath);
        GuideCursorTo(ControlId::Save);
        m_outcome = RunOutcome::ReportIsLog;
        return false;
    }
    std::vector<std::string> paths = LogPaths();
    std::optional<std::uint64_t> lastLength;
    if (UsesState()) {
        if (!PrepareState())
            return false;
        // With a state, the plan decides which logs are opened and passes on a length for the last
        // one. PrepareState has to succeed first, since it fills m_plan.
        paths = m_plan.read;
        lastLength = m_plan.lastLength;
    }
    std::string failedPath;
    std::error_code error;
    if (!m_logFile.Open(paths, &failedPath, &error, lastLength)) {
        m_window.ShowFileMessage("Cannot open : " + failedPath, ErrorText(error));
        GuideCursorTo(ControlId::Open);
        m_outcome = RunOutcome::CannotOpen;
        return false;
    }
    // A report that could not be written is refused before the log is read.
    if (!m_settings.reportToStandardOutput &&
        !CFile::CheckReplacement(m_settings.reportPath, error)) {
        // EndRun is not reached after a refusal, so the log that was just opened is closed here.
        m_logFile.Close();
        m_window.ShowFileMessage("Cannot Create : " + m_settings.reportPath, ErrorText(error));
        m_outcome = RunOutcome::CannotCreate;
        return false;
    }
    return true;
}

void CAnalyzerDlg::BeginRun() {
    m_bRunning = true;
    EnableInputControls(false);

    // Whole units of a thousand bytes: a log of 2,500,999 bytes gives 2500 units, and these are
    // scaled once more to fit the bar.
    const std::uint64_t units = m_logFile.GetTotalSize() / kBytesPerProgressUnit;
    m_readScale = CProgressScale(units);
    m_progressMaximum = m_readScale(units);
    m_window.SetProgressRange(m_progressMaximum);
    m_window.SetProgressStep(1);
    m_progressPos = 0;
    // Zero lets the first call of SetProgressPos through, which then works out the real threshold.
    m_progressNext = 0;

    // A run that reads no line shows no dates of an earlier one.
    m_firstLine = CLogLine();
    m_lastLine = CLogLine();
    // With a state the reading begins where the plan says, otherwise at the first byte.
    // GoOnFromState relies on this position when it looks at the next line.
    m_logFile.Seek(UsesState() ? m_plan.start : 0);
    m_status = "Reading lines ...";
    PublishTexts();
    // A key of its own for every run, which no one who writes names into the
    // log can know.
    m_stats.Start(m_hashKeySource());
    m_linesBefore = 0;
    m_linesCutBefore = 0;
    m_firstLineBefore = false;
    // This comes last because it fills in the first and last line and the counts before this run,
    // which the resets above would otherwise wipe out.
    if (UsesState())
        GoOnFromState();
}

namespace {

// The settings that a state keeps of a run.
CStateSettings StateSettingsOf(const CRunSettings& run) {
    CStateSettings settings;
    settings.allSites = run.allSites;
    // A site text left over in the settings plays no part when all sites are counted, so it is not
    // stored.
    settings.site = run.allSites ? std::string() : run.siteText;
    settings.saveNames = run.saveNames;
    settings.timeFigures = run.timeFigures;
    // Without a date range the flag is set and the two dates keep their default values; CountedBy
    // looks at the flag before it reads them.
    settings.noDateFilter = !run.dates;
    if (const auto& dates = run.dates) {
        settings.from = {dates->from.year, dates->from.month, dates->from.day};
        settings.to = {dates->to.year, dates->to.month, dates->to.day};
    }
    return settings;
}

// What the run of a state counted by, in `run`: the settings of a merged report.
void CountedBy(const CStateSettings& state, CRunSettings& run) {
    // The reverse of StateSettingsOf, except for the time figures, which ReportMerged sets itself
    // once it has seen all states.
    run.allSites = state.allSites;
    run.siteText = state.site;
    run.saveNames = state.saveNames;
    run.dates.reset();
    if (!state.noDateFilter)
        run.dates = CDateRange{{state.from[0], state.from[1], state.from[2]},
                               {state.to[0], state.to[1], state.to[2]}};
}

// The end of the log, for the look-ahead of the line held back.
struct CNoMoreLines {
    // Reports that no line follows and leaves the login kind untouched.
    bool ReadAhead(LoginKind&) { return false; }
    void EndReadAhead(bool) {}
    // Names go straight into the accumulator, since there is no batch of lines to collect them
    // for.
    void CountName(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountName(stats, site, name);
    }
    void CountUpload(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountUpload(stats, site, name);
    }
};

} // namespace

// Builds a report from saved states in the order given. A refusal at any state ends the whole
// merge and frees what earlier states had already added, so a report is not written from some of
// them.
void CAnalyzerDlg::ReportMerged(const std::vector<std::string>& statePaths,
                                const CRunSettings& settings) {
    m_settings = settings;
    // A report written over one of its states would lose that state's counts.
    if (ReportIsOneOf(statePaths)) {
        m_window.ShowMessage("The report file is the state file : " + m_settings.reportPath);
        m_outcome = RunOutcome::ReportIsLog;
        return;
    }
    // The list is filled again below with the logs that the states were counted from, so that the
    // report names those. With the single name cleared, LogName joins the list.
    m_settings.logPaths.clear();
    m_settings.logName.clear();
    m_stats.Start(m_hashKeySource());
    m_firstLine = CLogLine();
    m_lastLine = CLogLine();
    bool anyLines = false;
    std::optional<CStateSettings> counted;
    std::vector<CFileIdentity> merged;
    for (const std::string& path : statePaths) {
        // A state named twice would be counted twice.
        if (const auto identity = IdentifyFile(path)) {
            if (std::find(merged.begin(), merged.end(), *identity) != merged.end()) {
                m_window.ShowMessage("The state " + path +
                                     " is named more than once; nothing written");
                m_outcome = RunOutcome::StateRefused;
                FreeLists();
                return;
            }
            merged.push_back(*identity);
        }
        CRunState state;
        std::string error;
        if (!state.Load(path, error)) {
            m_window.ShowMessage("Cannot use the state : " + path + ": " + error);
            m_outcome = RunOutcome::StateRefused;
            FreeLists();
            return;
        }
        // The first state has nothing to be compared with and sets the filters that the later ones
        // must match.
        if (counted && !SameFilters(state.GetSettings(), *counted)) {
            m_window.ShowMessage("The state " + path + " was saved with other settings (" +
                                 state.GetSettings().Describe() +
                                 "; the first: " + counted->Describe() + "); nothing written");
            m_outcome = RunOutcome::StateRefused;
            FreeLists();
            return;
        }
        // Read before `counted` is replaced, so that one state without time figures switches them
        // off for good: states with yes, no, yes give yes, then no, and the third stays at no.
        const bool timeFigures = !counted || counted->timeFigures;
        counted = state.GetSettings();
        counted->timeFigures = counted->timeFigures && timeFigures;
        state.MergeInto(m_stats);
        for (const CLogMark& mark : state.GetLogs())
            m_settings.logPaths.push_back(mark.path);
        // The first line comes from the earliest state that has one and the last line from the
        // latest, so the order of the paths shows in the report.
        if (state.GetLines().first && !anyLines)
            m_firstLine = CLogLine(*state.GetLines().first);
        if (state.GetLines().last)
            m_lastLine = CLogLine(*state.GetLines().last);
        anyLines = anyLines || state.GetLines().first.has_value();
    }
    CountedBy(*counted, m_settings);
    // This sets timeFigures by the report format alone, so the flag is narrowed afterwards and
    // handed to m_stats a second time.
    ApplyRunSettings();
    // The figures by the time of day are shown where every state has them.
    m_settings.timeFigures = m_settings.timeFigures && counted->timeFigures;
    m_stats.SetSettings(m_settings);
    // The wait hook of the report file takes a false m_bRunning as a stop, so the flag has to be
    // set while the report is written, although no log is read.
    m_bRunning = true;
    WriteReport();
    m_bRunning = false;
    FreeLists();
}

// Finds the state to go on from, checks that it fits this run, and plans what is to be read. A
// state path that names no file yet is no error: m_savedState stays empty and the counting begins
// from nothing.
bool CAnalyzerDlg::PrepareState() {
    // Taken before the time figures in m_settings are replaced by those of the state, so that the
    // message about other settings describes what was asked for.
    const CStateSettings settings = StateSettingsOf(m_settings);
    m_savedState.reset();
    // Bytes of an earlier run must not be saved if this one ends before KeepState.
    m_stateBytes.clear();
    std::string error;
    const auto refuse = [&](const std::string& message) {
        m_window.ShowMessage(message);
        m_outcome = RunOutcome::StateRefused;
        return false;
    };
    if (m_settings.statePath.empty()) {
        // Kept in memory from the last run.
        if (!m_keptState.empty()) {
            CRunState state;
            if (!state.Decode(m_keptState, error))
                return refuse("Cannot use the state of the last run: " + error);
            m_savedState = std::move(state);
        }
    } else if (const auto state = IdentifyFile(m_settings.statePath)) {
        // The state file is compared by identity with the logs and the report, so that another
        // spelling of the same path is found too. A report to standard output has no file to
        // compare.
        std::vector<std::string> others = LogPaths();
        if (!m_settings.reportToStandardOutput)
            others.push_back(m_settings.reportPath);
        for (const std::string& path : others)
            if (path != "-" && IdentifyFile(path) == state)
                return refuse("The state file is " + path + " : " + m_settings.statePath);
    }
    if (!m_settings.statePath.empty() && IdentifyFile(m_settings.statePath)) {
        CRunState state;
        if (!state.Load(m_settings.statePath, error))
            return refuse("Cannot use the state : " + m_settings.statePath + ": " + error);
        if (!SameFilters(state.GetSettings(), settings))
            return refuse("The state " + m_settings.statePath + " was saved with other settings (" +
                          state.GetSettings().Describe() + "; now " + settings.Describe() +
                          "); nothing written");
        m_savedState = std::move(state);
    }
    if (m_savedState) {
        // The figures by the time of day are a state's from its first run
        // on, or never: a report never shows those of a part of the log.
        m_settings.timeFigures = m_savedState->GetSettings().timeFigures;
        // ApplyRunSettings has already passed on the earlier value, so the changed settings are
        // handed over again.
        m_stats.SetSettings(m_settings);
    }
    // Without a saved state the planning is given no marks of earlier reading.
    if (!PlanLogs(LogPaths(), m_savedState ? m_savedState->GetLogs() : std::vector<CLogMark>(),
                  m_plan, error))
        return refuse(error);
    return true;
}

// Puts the saved counts back and prepares the line that comes next. It expects the log to stand at
// the plan's start, as BeginRun leaves it.
void CAnalyzerDlg::GoOnFromState() {
    if (!m_savedState)
        return;
    m_savedState->Restore(m_stats);
    const CStateLines& lines = m_savedState->GetLines();
    if (lines.first) {
        m_firstLine = CLogLine(*lines.first);
        // Keeps ServeLine from taking the first new line for the first line of the whole log.
        m_firstLineBefore = true;
    }
    if (lines.last)
        m_lastLine = CLogLine(*lines.last);
    // CountLines sets the totals instead of adding to them, so it needs the earlier counts: 1000
    // lines before and 50 new ones give 1050.
    m_linesBefore = m_stats.Summary().linesRead;
    m_linesCutBefore = m_stats.Summary().linesCut;
    // The line after a connection line that ended the last run tells its
    // visitor; unless it is a closing line, it is not read again.
    if (m_stats.PendingVisitor()) {
        // An unchanged position afterwards means that there was no line to read, and the visitor
        // then stays pending. A line that does not settle the visitor is given back by the seek,
        // so that it is counted in the normal way.
        const std::uint64_t position = m_logFile.GetPosition();
        const std::string_view line = m_logFile.ReadLine();
        if (m_logFile.GetPosition() != position &&
            !m_stats.ResolvePendingVisitor(GetLoginKind(line)))
            m_logFile.Seek(position);
    }
}

void CAnalyzerDlg::KeepState() {
    CStateLines lines;
    // The count includes the lines of earlier runs, so a run that finds nothing new still passes
    // on the first and last line it took over.
    if (GetSummary().linesRead > 0) {
        lines.first = m_firstLine.m_text;
        lines.last = m_lastLine.m_text;
    }
    // Encoded before the held-back line is counted: that line shows in this report but is not part
    // of the saved counts.
    m_stateBytes = EncodeState(StateSettingsOf(m_settings), m_plan.marks, lines, m_stats);
    if (!m_plan.heldBack.empty())
        CountHeldBackLine(m_plan.heldBack);
}

// Does for one line what the walk does for the rest of the log. The line must not be empty, since
// its last character is read at once; KeepState checks this.
void CAnalyzerDlg::CountHeldBackLine(std::string_view line) {
    if (line.back() == '\r')
        line.remove_suffix(1);
    // A line that settles the pending visitor is used up by that and not counted as a line, by the
    // same rule as in GoOnFromState.
    if (m_stats.PendingVisitor() && m_stats.ResolvePendingVisitor(GetLoginKind(line)))
        return;
    CRunSummary& summary = m_stats.Summary();
    if (++summary.linesRead == 1)
        m_firstLine = CLogLine(line);
    m_lastLine = CLogLine(line);
    summary.linesCut += m_plan.heldBackCut;
    CRunFindings& findings = m_stats.Findings();
    if (!findings.serverLayout)
        findings.serverLayout = HasServerLayout(line);
    CLineRecord record;
    record.outside = !m_dateFilter.Contains(line);
    const CLogLine text(line);
    const CLineFacts facts = text.Decode();
    // A line outside the dates keeps the default kind and numbers in its record, although it has
    // already been counted as read.
    if (!record.outside) {
        record.kind = facts.kind;
        record.hasNumber = facts.number.has_value();
        record.number = facts.number.value_or(0);
        record.kilobytes = facts.kilobytes;
    }
    CNoMoreLines lines;
    // The day and the times are passed as functions, so they are worked out only when Count asks
    // for them.
    m_stats.Count(
        lines, record, facts.kind == LineKind::Connection ? facts.address : facts.name,
        [&] { return m_stats.DayIndexOfLine(text.m_text); },
        [&] { return GetLineTimes(text.m_text, facts); });
    // CountLines has already set this figure, but the line just counted may have changed the open
    // connections.
    summary.connectionsLeftOpen = m_connections.GetCount();
}

// Called after the report was written, so a failed report leaves the old state in place and the
// next run starts from there again. Having no bytes to save counts as success.
bool CAnalyzerDlg::SaveState() {
    if (m_stateBytes.empty())
        return true;
    if (m_settings.statePath.empty()) {
        m_keptState = m_stateBytes;
        return true;
    }
    // A state that was not there before the run may name the report that the
    // run has just written; saving it would take the report's place.
    if (!m_settings.reportToStandardOutput) {
        const auto state = IdentifyFile(m_settings.statePath);
        // The first test matters because two files that both cannot be identified would compare as
        // equal.
        if (state && state == IdentifyFile(m_settings.reportPath)) {
            m_window.ShowMessage("The state file is " + m_settings.reportPath + " : " +
                                 m_settings.statePath);
            m_outcome = RunOutcome::StateRefused;
            return false;
        }
    }
    std::error_code error;
    if (!SaveStateFile(m_settings.statePath, m_stateBytes, error)) {
        m_window.ShowFileMessage("Cannot write : " + m_settings.statePath, ErrorText(error));
        m_outcome = RunOutcome::CannotWrite;
        return false;
    }
    return true;
}

// Both counters hold the lines left until their action is due, this line included: a counter of 1
// acts now and starts over. Messages handled here may end the run, which CountLines sees at its
// next pass.
inline void CAnalyzerDlg::ServeWindow(std::uint32_t lineCount, unsigned linesPerDispatch,
                                      unsigned& untilDispatch, int& untilStatus,
                                      const std::string& logName) {
    if (--untilDispatch == 0) {
        untilDispatch = linesPerDispatch;
        m_window.DispatchPendingMessage();
        // Idle work is repeated with a rising count until the window says that none is left.
        for (long count = 0; m_window.OnIdle(count); ++count) {
        }
    }
    if (--untilStatus == 0) {
        untilStatus = 100;
        ShowLineCount(lineCount, logName);
    }
}

// Takes the log name ready-made, so that a long list of paths is not joined again each time the
// status changes.
void CAnalyzerDlg::ShowLineCount(std::uint32_t lineCount, const std::string& logName) {
    m_status = "Reading line number ";
    AppendUnsigned(m_status, lineCount);
    m_window.UpdateData(m_status, logName, m_settings.reportPath);
}

// Chooses between two ways to count and sends both through CountLines. They differ in the walk and
// in the closing step, which must settle what is still pending before the totals are used.
CAnalyzerDlg::CReadEnd CAnalyzerDlg::ReadLog() {
    // While the log gives no data, the window stays alive and Stop ends the
    // wait.
    auto keepGoing = [this] {
        m_window.DispatchWhileWaiting();
        return m_bRunning;
    };
    const unsigned threads = m_settings.readerThreads.value_or(
        CLinePipeline::DefaultThreads(m_stats.GetSettings().saveNames));
    // With two reader threads or more, the readers' share of the counting
    // is theirs; one reader only reads and decodes, and the run counts.
    if (threads > 1) {
        CParallelCount count(m_logFile, m_dateFilter, threads, keepGoing, m_stats);
        return CountLines(count.Walk(), [&](bool reachedEnd) {
            // What the readers still hold is added just for a log read to its end in a run that
            // goes on; otherwise they are stopped.
            if (reachedEnd && m_bRunning)
                count.Finish();
            else
                count.Stop();
        });
    }
    CLinePipeline lines(m_logFile, m_dateFilter, threads, keepGoing, nullptr,
                        m_stats.GetSettings().timeFigures);
    CBlockWalk walk(lines, m_stats);
    m_stats.BatchNames(true);
    CReadEnd end = CountLines(walk, [&](bool) {
        // Names still waiting in the batch are counted before batching is switched off, and the
        // walk ends before the pipeline it reads from is stopped.
        m_stats.CountPendingFiles();
        m_stats.BatchNames(false);
        walk.End();
        lines.Stop();
    });
    return end;
}

// Looks at the next line without using it up; CountLines counts it right after this call. That is
// why the first line and the layout can be taken from NextLine here.
template <class Walk>
inline void CAnalyzerDlg::ServeLine(Walk& walk, std::uint64_t& linesRead, unsigned linesPerDispatch,
                                    unsigned& untilDispatch, int& untilStatus,
                                    const std::string& logName) {
    // The bar shows the lines counted whenever the window is served.
    if (untilDispatch == 1 && linesRead > 0)
        SetProgressPos(walk.GetProgress());
    // The status counts lines in 32 bits, as the window always has.
    ServeWindow(static_cast<std::uint32_t>(++linesRead), linesPerDispatch, untilDispatch,
                untilStatus, logName);
    if (linesRead == 1 && !m_firstLineBefore)
        m_firstLine = CLogLine(walk.NextLine());
    CRunFindings& findings = m_stats.Findings();
    if (!findings.serverLayout)
        findings.serverLayout = HasServerLayout(walk.NextLine());
}

// Counts until the walk has no more lines or m_bRunning is cleared. `finish` runs once, after the
// last line and before the connections left open are counted.
template <class Walk, class Finish>
CAnalyzerDlg::CReadEnd CAnalyzerDlg::CountLines(Walk& walk, Finish finish) {
    CRunSummary& summary = m_stats.Summary();
    std::uint64_t linesRead = 0;
    int untilStatus = 100; // lines until the status shows the count again
    const unsigned linesPerDispatch = std::max(1u, m_window.GetLinesPerDispatch());
    // One, so that the very first line serves the window.
    unsigned untilDispatch = 1;
    // The status names the log as PublishTexts does; the settings stay as
    // they are while the run counts.
    const std::string logName = LogName();
    const CRunFindings& findings = m_stats.Findings();
    while (m_bRunning && walk.HasLine()) {
        // The lines before the next one that serves the window, once the
        // first line is kept and a line had the server's layout, need no
        // more than their counting: a stretch of them at once.
        const auto quiet =
            std::min(untilDispatch, static_cast<unsigned>(untilStatus)) - std::size_t{1};
        // With 50 lines to the next dispatch and 30 to the next status, 29 are counted at once.
        // The counters then stand at 21 and 1, so nothing is left to skip and the next line goes
        // through ServeLine.
        const bool stretch = quiet > 0 && linesRead > 0 && findings.serverLayout;
        if (stretch) {
            // The counters fall by the number really counted, not by the number asked for.
            const std::size_t counted = walk.CountStretch(quiet);
            linesRead += counted;
            untilDispatch -= static_cast<unsigned>(counted);
            untilStatus -= static_cast<int>(counted);
            continue;
        }
        // The line that serves the window by the stretch's own step, so
        // that the walk's counting is inlined at one place.
        ServeLine(walk, linesRead, linesPerDispatch, untilDispatch, untilStatus, logName);
        walk.CountStretch(1);
    }
    if (linesRead > 0)
        SetProgressPos(walk.GetProgress());
    summary.linesRead = m_linesBefore + linesRead;
    summary.linesCut = m_linesCutBefore + walk.GetLinesCut();
    if (linesRead > 0)
        m_lastLine = CLogLine(walk.GetLastLine());
    CReadEnd end;
    // Asked before `finish`, which ends the walk and the readers.
    end.reachedEnd = walk.AtEnd();
    // The readers count what they still hold, until they stop.
    finish(end.reachedEnd);
    summary.connectionsLeftOpen = m_connections.GetCount();
    end.failed = end.reachedEnd && m_logFile.Failed();
    if (end.failed) {
        // Copied out because EndRun closes the log before it shows the message.
        end.failedPath = m_logFile.GetFailedPath();
        end.error = m_logFile.GetError();
    }
    return end;
}

// Closes a run that BeginRun started, however it went. The lists are freed after the report, which
// is made from them, and the controls come back before the final message.
void CAnalyzerDlg::EndRun(const CReadEnd& end) {
    const bool stopped = !m_bRunning;
    m_logFile.Close();
    m_window.SetProgressPos(0);

    // The order of the tests decides the outcome: a read failure comes before a stop, and a stop
    // before a log of another layout. None of these three writes a report or saves the state.
    bool reported = false;
    if (end.failed)
        m_outcome = RunOutcome::CannotRead;
    else if (stopped)
        m_outcome = RunOutcome::Stopped;
    else if (m_settings.refuseOtherLogs && GetSummary().linesRead > 0 &&
             !GetFindings().serverLayout)
        m_outcome = RunOutcome::NotServerLog;
    else
        reported = WriteReport() && (!UsesState() || SaveState()); // sets the outcome

    m_status = "Freeing Memory";
    PublishTexts();
    FreeLists();
    m_status.clear();
    PublishTexts();
    EnableInputControls(true);
    m_window.SetProgressPos(0);

    if (end.failed)
        m_window.ShowFileMessage("Cannot read : " + end.failedPath, ErrorText(end.error));
    else if (reported)
        m_window.ShowMessage("Parsing completed");
}

void CAnalyzerDlg::AccumulateLine(const CLogLine& line) {
    const CLineFacts facts = line.Decode();
    // Only these kinds need a day. For the others zero is passed on and the line's day is not
    // looked up.
    const bool counts = facts.kind == LineKind::Connection || facts.kind == LineKind::Sent ||
                        facts.kind == LineKind::Received;
    const std::uint32_t day = counts ? m_stats.DayIndexOfLine(line.m_text) : 0;
    CLineRecord record;
    record.kind = facts.kind;
    record.hasNumber = facts.number.has_value();
    record.number = facts.number.value_or(0);
    record.kilobytes = facts.kilobytes;
    // Gives Count a look ahead into the log file itself. The date filter is not asked here, so the
    // record's `outside` keeps its default.
    CFileLines lines(m_logFile);
    m_stats.Count(
        lines, record, facts.kind == LineKind::Connection ? facts.address : facts.name,
        [day] { return day; }, [&] { return GetLineTimes(line.m_text, facts); });
}

bool CAnalyzerDlg::OpenReportFile() {
    // A FIFO that no one reads, or a reader that takes nothing, keeps the
    // window alive while the report waits, and Stop ends the wait.
    m_reportWaitStopped = false;
    // Returning false ends the wait. The reason is kept in m_reportWaitStopped, because the file
    // alone would show just a failed open or write; CloseReportFile reads it too.
    m_reportFile.SetWaitHook([this] {
        m_window.DispatchWhileWaiting();
        m_reportWaitStopped = !m_bRunning || m_window.StopRequested();
        return !m_reportWaitStopped;
    });
    const bool opened =
        m_settings.reportToStandardOutput
            ? m_reportFile.OpenStandard(CFile::modeWrite)
            : m_reportFile.Open(m_settings.reportPath,
                                CFile::modeCreate | CFile::modeWrite | CFile::modeReplace);
    // Tested before the general failure, so that a wait ended by the user is not shown as a file
    // that cannot be created.
    if (!opened && m_reportWaitStopped) {
        m_outcome = RunOutcome::Stopped;
        return false;
    }
    if (!opened) {
        m_window.ShowFileMessage("Cannot Create : " + m_settings.reportPath,
                                 ErrorText(m_reportFile.GetError()));
        m_outcome = RunOutcome::CannotCreate;
        return false;
    }
    return true;
}

// Decides the outcome of the report. A stop wins even over a form that was written in full, and
// the file is then discarded.
bool CAnalyzerDlg::CloseReportFile(bool written) {
    if (m_reportWaitStopped || m_window.StopRequested()) {
        m_reportFile.Discard();
        m_outcome = RunOutcome::Stopped;
        return false;
    }
    // The result of closing replaces `written`, so a report that fails as late as that counts as
    // not written.
    if (written)
        written = m_reportFile.Close();
    else
        m_reportFile.Discard();
    if (!written) {
        m_window.ShowFileMessage("Cannot write : " + m_settings.reportPath,
                                 ErrorText(m_reportFile.GetError()));
        m_outcome = RunOutcome::CannotWrite;
        return false;
    }
    m_outcome = RunOutcome::Completed;
    return true;
}

// Returns true for a completed report alone; in the other cases the outcome and any message have
// been set by the open or close step.
bool CAnalyzerDlg::WriteReport() {
    m_status = "Writing log file";
    PublishTexts();
    if (!OpenReportFile())
        return false;
    CReportSettings settings;
    settings.counted = m_settings;
    settings.dates = m_settings.dates;
    settings.format = m_settings.format;
    settings.lineFeeds = m_settings.lineFeeds;
    settings.logPath = LogName();
    settings.logPaths = LogPaths();
    settings.notice = m_notice;
    settings.written = m_clock();
    settings.firstLine = m_firstLine;
    settings.lastLine = m_lastLine;
    settings.refreshSeconds = m_settings.refreshSeconds;
    CWindowProgress progress(m_window);
    // The form is written first, as the argument, and its result tells CloseReportFile whether to
    // keep the file.
    return CloseReportFile(WriteReportForm(m_reportFile, m_stats, settings, progress));
}

bool CAnalyzerDlg::ReportIsOneOf(const std::vector<std::string>& paths) const {
    if (m_settings.reportToStandardOutput)
        return false;
    const auto report = IdentifyFile(m_settings.reportPath);
    // Only a regular file is lost when it is replaced by its report.
    if (!report || !report->regular)
        return false;
    for (const std::string& path : paths) {
        // Standard input may be redirected from the very file that the report would replace, so
        // "-" is identified as well.
        const auto log = path == "-" ? IdentifyStandardInput() : IdentifyFile(path);
        if (log && *log == *report)
            return true;
    }
    return false;
}

// Empties the days, the connections and the sites, with a fresh range on the bar for each of the
// two long lists. The report has to be written before this.
void CAnalyzerDlg::FreeLists() {
    m_dayTable.Clear();
    {
        // The entries are moved out of the table first and released together where this block
        // ends.
        auto entries = m_connections.RemoveAll();
        const CProgressScale scale(entries.size());
        m_window.SetProgressRange(scale(entries.size()));
        m_window.SetProgressStep(1);
        // Counting from one makes the bar move after full groups: ten entries with a divisor of 4
        // give steps at 4 and 8.
        for (std::uint64_t deleted = 1; deleted <= entries.size(); ++deleted) {
            if (deleted % scale.GetDivisor() == 0)
                m_window.StepProgress();
        }
    }
    // Taken before the loop, which shrinks the list until it is empty.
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

// Moves the cursor visibly to the middle of a control, to show which one needs another entry.
// Without a cursor position nothing happens.
void CAnalyzerDlg::GuideCursorTo(ControlId id) {
    CPoint point;
    if (!m_window.GetCursorPos(point))
        return;
    const CRect rect = m_window.GetControlRect(id);
    // Half the width is added to the left edge: edges at 100 and 181 give 140, as the division
    // drops the rest.
    const CPoint target{rect.left + (rect.right - rect.left) / 2,
                        rect.top + (rect.bottom - rect.top) / 2};
    m_window.UpdateWindow();
    // Both coordinates close in by one per pass, so the path runs diagonally and then straight:
    // from (0, 0) to (3, 1) it goes by (1, 1) and (2, 1). The position is not read again, so a
    // mouse moved meanwhile cannot keep the loop from ending.
    while (!(point == target)) {
        if (point.x != target.x)
            point.x += point.x < target.x ? 1 : -1;
        if (point.y != target.y)
            point.y += point.y < target.y ? 1 : -1;
        m_window.SetCursorPos(point);
    }
}

} // namespace orvelle
