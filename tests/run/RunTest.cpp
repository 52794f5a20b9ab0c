/*
 * Runs the whole analyzer through CAnalyzerDlg against a fake window and real files in a temporary
 * directory, then checks what the run showed, counted and left on disk. A typical test writes a
 * log, sets the fake's controls or hooks, calls RunFromControls and compares the window's recorded
 * events and messages with the dialog's outcome and summary. Hooks keyed by dispatch number act in
 * the middle of a run, which is how Stop, a vanished folder and a shrinking log come about. Log
 * and controls must be set before RunFromControls, which goes by them.
 */
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace orvelle {
namespace {

using namespace test;

// One dialog serves a whole test, also when the test runs it several times, so such tests check as
// well that a run starts without the remains of the one before.
class RunTest : public ::testing::Test {
protected:
    RunTest() {
        m_settings.reportPath = m_dir.Path("report.rpt");
        // The clock stands still, so that whatever a run takes from it is equal in each run; the
        // hash key test compares whole reports byte for byte.
        m_dlg.m_clock = [] { return std::time_t(1797858309); };
    }

    // The new file replaces both the old bytes and the old list of paths, so a test may call this
    // before each of several runs. The bytes go in as given: line ends are the caller's part.
    void UseLog(const std::string& bytes) { m_settings.logPaths = {m_dir.Write("ftp.log", bytes)}; }

    // Gives the events from the first one equal to `first` up to the last. If there is none the
    // result is empty, so a comparison with expected events fails instead of reading past the end.
    std::vector<std::string> EventsFrom(const std::string& first) const {
        auto at = std::find(m_window.m_events.begin(), m_window.m_events.end(), first);
        return {at, m_window.m_events.end()};
    }

    CTempDir m_dir;
    CFakeWindow m_window;
    // The dialog is built on the window, so the window must be declared before it; it is then also
    // destroyed after it.
    CAnalyzerDlg m_dlg{m_window};
    CRunSettings m_settings;
};

// The 17 controls in the order in which a run disables them, and enables them again. The index is
// compared with the recorded calls, so the order matters here and not just the set.
const std::vector<ControlId> kInputOrder = {
    ControlId::Start,      ControlId::AllSites,  ControlId::NoDateFilter, ControlId::FromDay,
    ControlId::ToDay,      ControlId::FromMonth, ControlId::ToMonth,      ControlId::FromYear,
    ControlId::ToYear,     ControlId::Open,      ControlId::Save,         ControlId::Site,
    ControlId::SaveNames,  ControlId::LogPath,   ControlId::ReportPath,   ControlId::Close,
    ControlId::ViewReport,
};

// Numbers its lines from 1, so that a test can tell by the text which line a run read last. They
// open no connection and count for no site.
std::string ManyLines(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "[1] Tue 08Jul97 10:15:32 (000001) line " + std::to_string(i) + "\r\n";
    return bytes;
}

TEST_F(RunTest, StatusTextsControlsAndMessagesOfACompleteRun) {
    const std::string log = ManyLines(250);
    UseLog(log);
    m_window.m_idleSlices = 3;
    m_dlg.RunFromControls(m_settings);

    // The log has 10,892 bytes, so the first range is 10 units of 1000. The later ranges are 0
    // because these lines leave nothing to write or free: one for the report's sites, then one for
    // the connections and one for the sites under "Freeing Memory". The empty status clears the
    // text before the closing message.
    EXPECT_EQ(
        m_window.m_events,
        (std::vector<std::string>{"range " + std::to_string(log.size() / 1000), "step 1",
                                  "status Reading lines ...", "status Reading line number 100",
                                  "status Reading line number 200", "status Writing log file",
                                  "range 0", "step 1", "status Freeing Memory", "range 0", "step 1",
                                  "range 0", "step 1", "status ", "message Parsing completed"}));
    EXPECT_EQ(m_window.m_dispatches, 250);
    EXPECT_EQ(m_window.m_idleCalls, 750); // counts 0, 1, 2 for every line
    // 17 calls disable and 17 enable. This is an ASSERT because the loop below indexes up to 33
    // and would run past a shorter list.
    ASSERT_EQ(m_window.m_enableCalls.size(), 34u);
    for (std::size_t i = 0; i < kInputOrder.size(); ++i) {
        EXPECT_EQ(m_window.m_enableCalls[i], std::make_pair(kInputOrder[i], false));
        EXPECT_EQ(m_window.m_enableCalls[17 + i], std::make_pair(kInputOrder[i], true));
    }
    EXPECT_EQ(m_dlg.m_firstLine.m_text, "[1] Tue 08Jul97 10:15:32 (000001) line 1");
    EXPECT_EQ(m_dlg.m_lastLine.m_text, "[1] Tue 08Jul97 10:15:32 (000001) line 250");
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
    EXPECT_TRUE(std::filesystem::exists(m_settings.reportPath));
}

// The controls are disabled only once the run has begun: a run reads each
// filter control once, so that its checks and its counting go by one answer.
TEST(RunSettingsTest, EachFilterControlIsReadOnceARun) {
    // Counts the reads and passes the question on, so the run gets the same answers as from the
    // plain fake.
    struct CCountingWindow : CFakeWindow {
        bool IsChecked(ControlId id) override {
            ++reads[id];
            return CFakeWindow::IsChecked(id);
        }
        std::map<ControlId, int> reads;
    };
    CTempDir dir;
    CCountingWindow window;
    window.m_checked[ControlId::AllSites] = false;
    window.m_texts[ControlId::Site] = "10.0.0.1";
    // Both ways are tried because the date fields matter only with the date filter on, where the
    // run has more reason to ask for the control again.
    for (const bool noDateFilter : {true, false}) {
        window.m_checked[ControlId::NoDateFilter] = noDateFilter;
        window.m_texts[ControlId::FromMonth] = "07";
        window.m_texts[ControlId::FromDay] = "01";
        window.m_texts[ControlId::FromYear] = "1997";
        // The window outlives both turns, so the counts of the first must go before the second is
        // measured.
        window.reads.clear();
        CAnalyzerDlg dlg(window);
        dlg.m_clock = [] { return std::time_t(1797858309); };
        dlg.RunFromControls(SettingsOf(dir.Write("ftp.log", Connect(1, "10.0.0.1") + "\r\n"),
                                       dir.Path("report.rpt")));
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed) << noDateFilter;
        for (const ControlId id :
             {ControlId::AllSites, ControlId::NoDateFilter, ControlId::SaveNames})
            EXPECT_EQ(window.reads[id], 1) << static_cast<int>(id) << " " << noDateFilter;
    }
}

TEST_F(RunTest, StopEndsTheRunAfterTheCurrentLine) {
    UseLog(ManyLines(50));
    // The hook acts while the third line's messages are served: that line still counts and the
    // fourth is not read.
    m_window.m_onDispatch[3] = [this] { m_dlg.OnStop(); };
    m_dlg.RunFromControls(m_settings);

    EXPECT_EQ(m_window.m_dispatches, 3);
    EXPECT_EQ(m_dlg.m_lastLine.m_text, "[1] Tue 08Jul97 10:15:32 (000001) line 3");
    // A stopped run writes no report and shows no message, but it still clears the status and
    // gives the controls back.
    EXPECT_FALSE(std::filesystem::exists(m_settings.reportPath));
    EXPECT_TRUE(m_window.m_messages.empty());
    EXPECT_EQ(m_window.m_statuses.back(), "");
    for (const ControlId id : kInputOrder)
        EXPECT_TRUE(m_window.m_enabled[id]);
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Stopped);

    // Stop between runs changes nothing: the next run is complete.
    m_dlg.OnStop();
    // The hook must go, or it could stop the second run too.
    m_window.m_onDispatch.clear();
    m_dlg.RunFromControls(m_settings);
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
}

// A window served every few lines: the lines between are counted a stretch
// at once, yet each dispatch and each status comes at its own line, and Stop
// ends the run after the line of its dispatch. The log's lines are records
// and runs of lines of no kind longer and shorter than the stretches, none
// read ahead, so that the n-th line is the loop's n-th.
TEST_F(RunTest, AWindowServedEveryFewLinesIsServedAtTheSameLines) {
    std::string log;
    std::uint64_t others = 0;
    for (int i = 1; i <= 250; ++i) {
        const int kind = i % 90 < 70 ? i % 11 : 0;
        // Kinds 6, 7 and 8 are the records; the rest are the plain lines that otherLines must
        // match.
        others += kind < 6 || kind > 8;
        log += (kind == 8   ? Close(i)
                : kind == 7 ? Received(i, "/u", i)
                : kind == 6 ? Sent(i, "/f" + std::to_string(i), i)
                            : "line " + std::to_string(i)) +
               "\r\n";
    }
    UseLog(log);
    // Finds the n-th line, counted from 1, by stepping over n - 1 line ends, and returns it
    // without its own.
    const auto lineOf = [&](int n) {
        std::size_t start = 0;
        for (int i = 1; i < n; ++i)
            start = log.find("\r\n", start) + 2;
        return log.substr(start, log.find("\r\n", start) - start);
    };
    for (const unsigned linesPerDispatch : {1u, 7u, 64u, 300u}) {
        SCOPED_TRACE(linesPerDispatch);
        CFakeWindow window;
        window.m_linesPerDispatch = linesPerDispatch;
        CAnalyzerDlg dlg(window);
        dlg.m_clock = m_dlg.m_clock;
        dlg.RunFromControls(m_settings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        EXPECT_EQ(window.m_dispatches,
                  static_cast<int>((250 + linesPerDispatch - 1) / linesPerDispatch));
        EXPECT_EQ(std::count(window.m_statuses.begin(), window.m_statuses.end(),
                             "Reading line number 100"),
                  1);
        EXPECT_EQ(std::count(window.m_statuses.begin(), window.m_statuses.end(),
                             "Reading line number 200"),
                  1);
        EXPECT_EQ(dlg.GetSummary().linesRead, 250u);
        EXPECT_EQ(dlg.GetSummary().otherLines, others);
        // No connection is ever opened here, so each transfer is ignored for want of one, while a
        // closing line counts as closing all the same. The two groups together are the records.
        EXPECT_EQ(dlg.GetSummary().closingLines + dlg.GetSummary().ignoredNoOpenConnection,
                  250 - others);
        EXPECT_EQ(dlg.m_firstLine.m_text, lineOf(1));
        EXPECT_EQ(dlg.m_lastLine.m_text, lineOf(250));

        CFakeWindow stopped;
        stopped.m_linesPerDispatch = linesPerDispatch;
        CAnalyzerDlg stopping(stopped);
        stopped.m_onDispatch[2] = [&] { stopping.OnStop(); };
        stopping.RunFromControls(m_settings);
        const int last = std::min<int>(static_cast<int>(linesPerDispatch) + 1, 250);
        EXPECT_EQ(stopping.GetOutcome(), last < 250 ? RunOutcome::Stopped : RunOutcome::Completed);
        EXPECT_EQ(stopping.GetSummary().linesRead, static_cast<std::uint64_t>(last));
        EXPECT_EQ(stopping.m_lastLine.m_text, lineOf(last));
    }
}

TEST_F(RunTest, AMissingLogIsReportedAndThePointerGuidedToOpen) {
    m_settings.logPaths = {m_dir.Path("missing.log")};
    // The centre is (115, 60): (100 + 131) / 2 is 115.5 and loses its half.
    m_window.m_rects[ControlId::Open] = {100, 50, 131, 70};
    m_window.m_cursor = {0, 0};
    m_dlg.RunFromControls(m_settings);

    EXPECT_EQ(m_window.m_events,
              (std::vector<std::string>{"message Cannot open : " + m_settings.logPaths.front(),
                                        "repaint"}));
    EXPECT_EQ(m_window.m_cursor, (CPoint{115, 60}));
    // The log is opened before the controls are disabled, so a failure here has nothing to enable
    // again.
    EXPECT_TRUE(m_window.m_enableCalls.empty());
    EXPECT_TRUE(m_window.m_statuses.empty());
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::CannotOpen);
}

TEST_F(RunTest, AnEmptyLogStillGivesAReport) {
    // Lines left in the dialog must be cleared by the run itself: with an empty log no line would
    // overwrite them, and the report would name a start and an end that are not in the log.
    m_dlg.m_firstLine = CLogLine("[5] Tue 08Jul97 left over from an earlier run");
    m_dlg.m_lastLine = m_dlg.m_firstLine;
    UseLog("");
    m_dlg.RunFromControls(m_settings);

    EXPECT_EQ(m_window.m_dispatches, 0);
    EXPECT_EQ(m_window.m_events.front(), "range 0");
    EXPECT_TRUE(m_window.HasMessage("Parsing completed"));
    const std::string report = ReadFile(m_settings.reportPath);
    EXPECT_EQ(report.find("Starts on"), std::string::npos);
    EXPECT_EQ(report.find("Finishes on"), std::string::npos);
}

TEST_F(RunTest, OpenConnectionsAreFreedWithOneStepEach) {
    std::string log;
    for (int i = 1; i <= 7; ++i)
        log += CrLf({Connect(i, "10.0.0.1"), Login(i, "bob")});
    UseLog(log);
    // The report's folder is there when the run starts and gone when it writes.
    std::filesystem::create_directories(m_dir.Path("folder"));
    m_settings.reportPath = m_dir.Path("folder/report.rpt");
    // The folder is still empty at the first line, and remove would not delete a folder with a
    // file in it. Removing it later than the writing would let the report succeed.
    m_window.m_onDispatch[1] = [&] { std::filesystem::remove(m_dir.Path("folder")); };
    m_dlg.RunFromControls(m_settings);

    // The site is left to the driver too, since the report could not be created.
    EXPECT_EQ(EventsFrom("status Freeing Memory"),
              (std::vector<std::string>{"status Freeing Memory", "range 7", "step 1", "range 1",
                                        "step 1", "status "}));
    // Seven steps for the connections and one for the site, as all seven come from one address.
    EXPECT_EQ(m_window.m_stepCount, 8);
    EXPECT_EQ(m_window.m_messages,
              (std::vector<std::string>{"Cannot Create : " + m_settings.reportPath}));
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::CannotCreate);
    EXPECT_EQ(m_dlg.m_connections.GetCount(), 0u);
    EXPECT_EQ(m_dlg.m_sites.GetCount(), 0u);
}

// Every run hashes its names and addresses with a key drawn when it starts, and every table
// of the run uses that key, when it counts a name and when it grows; so the report is the same
// under every key, with each name once per site.
TEST_F(RunTest, EveryRunDrawsItsOwnHashKeyAndTheReportDoesNotDependOnIt) {
    std::string log;
    for (int i = 1; i <= 40; ++i) {
        // The remainder by 5 spreads 40 connections over five addresses, so each site gets the
        // same file names from several connections and its table has to find them again.
        log += CrLf({Connect(i, "10.0.0." + std::to_string(i % 5)), Login(i, "bob")});
        for (int j = 0; j < 30; ++j)
            log += CrLf({Sent(i, "/pub/f" + std::to_string((i * j) % 97), 2048)});
    }
    UseLog(log);
    m_window.m_checked[ControlId::SaveNames] = true;
    // Fixed keys, zeros among them, make a failure repeatable; the random one stands for a normal
    // run.
    const CHashKey keys[] = {{0, 0}, {1, 2}, {~0ull, 5}, CHashKey::Random()};
    std::string first;
    for (const CHashKey& key : keys) {
        int drawn = 0;
        // The source refers to locals of this turn, so it must be replaced before another run, as
        // each turn does.
        m_dlg.m_hashKeySource = [&] {
            ++drawn;
            return key;
        };
        m_dlg.RunFromControls(m_settings);
        EXPECT_EQ(drawn, 1);
        // The site table still holds the key after the run, which shows that it took the drawn
        // one.
        EXPECT_EQ(m_dlg.m_sites.GetKey(), key);
        const std::string report = ReadFile(m_settings.reportPath);
        if (first.empty())
            first = report;
        EXPECT_EQ(report, first);
        // Each name once per site, and every download counted.
        std::set<std::string> names;
        std::string site;
        unsigned long downloads = 0;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("-------------  Site : ", 0) == 0)
                site = line;
            const std::size_t times = line.find(" time(s)");
            if (times == std::string::npos)
                continue;
            const std::size_t dots = line.find_last_of('.', times);
            // The same file may stand under several sites, so the site's heading is part of the
            // key. The search for the blank starts at index 4, past the start of the line, and
            // ends the name there.
            EXPECT_TRUE(names.insert(site + line.substr(0, line.find(' ', 4))).second) << line;
            // The count stands between the last dot before " time(s)" and that text itself.
            downloads += std::stoul(line.substr(dots + 1, times - dots - 1));
        }
        EXPECT_EQ(downloads, 40u * 30u);
    }
    // The blank after the name makes it match whole. Connection 4 with j = 24 gives 96, the
    // highest remainder by 97.
    EXPECT_NE(first.find("/pub/f96 "), std::string::npos);
}

TEST_F(RunTest, AReportThatCannotBeWrittenIsNotClaimedComplete) {
    UseLog(CrLf({Connect(1, "10.0.0.1"), Login(1, "bob")}));
    // On Linux this device can be opened, but writes to it fail for lack of space. That separates
    // CannotWrite from CannotCreate, where the opening fails.
    m_settings.reportPath = "/dev/full";
    m_dlg.RunFromControls(m_settings);

    EXPECT_EQ(m_window.m_messages, (std::vector<std::string>{"Cannot write : /dev/full"}));
    EXPECT_EQ(m_window.m_reasons, (std::vector<std::string>{"No space left on device"}));
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::CannotWrite);
    EXPECT_EQ(m_window.m_statuses.back(), "");
    EXPECT_TRUE(m_window.m_enabled[ControlId::Start]);
}

TEST_F(RunTest, ALogThatShrinksWhileReadEndsWithCannotRead) {
    UseLog(ManyLines(200000)); // far more than the reader takes ahead of the run
    // Cuts the log of about 9 MB down to 100 bytes with the run under way, so that the end comes
    // earlier than the size found at the start.
    m_window.m_onDispatch[2] = [this] {
        std::filesystem::resize_file(m_settings.logPaths.front(), 100);
    };
    m_dlg.RunFromControls(m_settings);

    EXPECT_EQ(m_window.m_messages,
              (std::vector<std::string>{"Cannot read : " + m_settings.logPaths.front()}));
    EXPECT_EQ(m_window.m_reasons,
              (std::vector<std::string>{"File became shorter while it was read"}));
    EXPECT_FALSE(std::filesystem::exists(m_settings.reportPath));
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::CannotRead);
    EXPECT_TRUE(m_window.m_enabled[ControlId::Start]);
    // The failed run must close the log as well as free the controls.
    EXPECT_FALSE(m_dlg.m_logFile.IsOpen());
}

TEST_F(RunTest, ProgressCoversTheLogWhateverItsLength) {
    // 998 characters and the line end make 1000 bytes, one unit of progress for each line.
    const std::string line(998, 'x');
    std::string bytes;
    for (int i = 0; i < 70'000; ++i) // 70,000,000 bytes: 70,000 units of 1000
        bytes += line + "\r\n";
    UseLog(bytes);
    m_dlg.RunFromControls(m_settings);

    // 70,000 units are shown as a range of half that, while the 10 units of the first test are not
    // scaled.
    EXPECT_EQ(m_window.m_events.front(), "range 35000");
    // The highest position has to equal the range: positions scaled unlike the range would stop
    // short of the end or pass it.
    const auto top = *std::max_element(m_window.m_positions.begin(), m_window.m_positions.end());
    EXPECT_EQ(top, 35000);
    // Positions are sent only when they change.
    EXPECT_EQ(std::adjacent_find(m_window.m_positions.begin(), m_window.m_positions.end() - 2),
              m_window.m_positions.end() - 2);
}

// A line read alone in a run with a date window falls in exactly one group of
// the summary.
TEST_F(RunTest, EachLineFallsInOneGroupOfTheSummary) {
    // The window is 8 to 9 July 1997 with both days inside, as the cases for 9 and 10 July show.
    m_window.m_checked[ControlId::NoDateFilter] = false;
    m_window.m_texts = {{ControlId::FromMonth, "07"},  {ControlId::FromDay, "08"},
                        {ControlId::FromYear, "1997"}, {ControlId::ToMonth, "07"},
                        {ControlId::ToDay, "09"},      {ControlId::ToYear, "1997"}};
    using Group = std::uint64_t CRunSummary::*;
    // Group points to a counter of the summary, so that a case can name the one counter it
    // expects. In the first case the date is read four characters after the first "] ", at index
    // 6, which gives 08Jul97.
    const struct {
        std::string line;
        Group group;
    } cases[] = {
        // The date stands after the first "] ", wherever that is.
        {"] ] xx08Jul97 x", &CRunSummary::otherLines},
        {"] ] xx07Jul97 x", &CRunSummary::linesOutsideDateWindow},
        {"x] Tue 08Jul97 x", &CRunSummary::otherLines},
        {"a line without a date", &CRunSummary::linesOutsideDateWindow},
        {Connect(1, "10.0.0.1", "09Jul97"), &CRunSummary::connectionsOpened},
        {Connect(1, "10.0.0.1", "10Jul97"), &CRunSummary::linesOutsideDateWindow},
        {Close(1), &CRunSummary::closingLines},
        {Sent(1, "/f", 10), &CRunSummary::ignoredNoOpenConnection},
        {"[5] Tue 08Jul97 Closing connection", &CRunSummary::ignoredWithoutNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        UseLog(c.line + "\r\n");
        m_dlg.RunFromControls(m_settings);
        ASSERT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
        CRunSummary expected;
        expected.linesRead = 1;
        // The other counters stay 0 and the whole summary is compared, so a line counted in two
        // groups fails as well.
        expected.*c.group = 1;
        // An opened connection has no closing line in a log of one line, so it is also left open.
        expected.connectionsLeftOpen = expected.connectionsOpened;
        EXPECT_EQ(m_dlg.GetSummary(), expected);
    }
}

TEST_F(RunTest, PointerGlidesOnePixelAStep) {
    m_window.m_rects[ControlId::Open] = {10, 40, 21, 60}; // centre 15, 50
    m_window.m_cursor = {5, 47};
    m_dlg.GuideCursorTo(ControlId::Open);
    // Both coordinates move by one until one arrives: three diagonal steps bring y from 47 to 50,
    // then x goes on alone from 8 to 15.
    EXPECT_EQ(m_window.m_cursorPath, (std::vector<CPoint>{{6, 48},
                                                          {7, 49},
                                                          {8, 50},
                                                          {9, 50},
                                                          {10, 50},
                                                          {11, 50},
                                                          {12, 50},
                                                          {13, 50},
                                                          {14, 50},
                                                          {15, 50}}));

    m_window.m_cursorPath.clear();
    m_dlg.GuideCursorTo(ControlId::Open); // already there
    EXPECT_TRUE(m_window.m_cursorPath.empty());

    // Without a known position there is no path to walk, so the pointer must be left alone.
    m_window.m_cursorReadable = false;
    m_window.m_events.clear();
    m_window.m_cursor = {0, 0};
    m_dlg.GuideCursorTo(ControlId::Open);
    EXPECT_TRUE(m_window.m_cursorPath.empty());
    EXPECT_TRUE(m_window.m_events.empty()); // not even a repaint
}

} // namespace
} // namespace orvelle
