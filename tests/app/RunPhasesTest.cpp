// What the screen shows in the phases of a run that handle no window event:
// before the first line has been read, while the report is written and while
// the statistics are freed. The dialog under test notes, at calls of the
// analysis, what the X server holds of the status text, the progress bar and
// the input controls. In these phases nothing paints between two calls, so
// what was noted at a call is what the user saw until the next one.
#include "AppTestSupport.h"
#include "MainDialog.h"
#include "support/Lines.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <thread>
#include <wx/checkbox.h>
#include <wx/gauge.h>

namespace orvelle::test {

namespace {

namespace fs = std::filesystem;

// What the screen showed at one moment of a run.
struct CSnapshot {
    std::string moment;
    std::string status; // as the analysis published it last
    int range = 0;      // of the bar, as the analysis set it last
    int steps = 0;      // since then
    CScreenArea statusArea;
    CScreenArea barArea;
    std::vector<CScreenArea> inputAreas; // in the order of kInputControls
};

// Notes the screen after every text the run publishes, after every step of
// the bar and when the first line has been read. Each step comes more than a
// state interval after the one before, as in a report of many large sites.
class CWatchedDialog : public CMainDialog {
public:
    void UpdateData(const std::string& status, const std::string& logPath,
                    const std::string& reportPath) override {
        CMainDialog::UpdateData(status, logPath, reportPath);
        m_status = status;
        Note("status \"" + status + "\"");
        // The report and the freeing dispatch no event: a timer that is due
        // long before they end must not have fired when they have.
        if (status == "Writing log file") {
            m_timerFired = false;
            m_timer.StartOnce(1);
        } else if (status.empty() && m_lines > 0 && !m_firedBeforeTheEnd) {
            m_firedBeforeTheEnd = m_timerFired;
        }
    }
    void SetProgressRange(std::uint16_t maximum) override {
        CMainDialog::SetProgressRange(maximum);
        m_range = maximum;
        m_steps = 0;
    }
    void StepProgress() override {
        std::this_thread::sleep_for(2 * kStateInterval);
        CMainDialog::StepProgress();
        ++m_steps;
        Note("step " + std::to_string(m_steps) + " of " + std::to_string(m_range));
    }
    void DispatchPendingMessage() override {
        if (++m_lines == 1)
            Note("first line read");
        CMainDialog::DispatchPendingMessage();
    }

    void Note(const std::string& moment) {
        CSnapshot snapshot{moment,
                           m_status,
                           m_range,
                           m_steps,
                           CaptureScreen(*GetControl(ControlId::Status)),
                           CaptureScreen(*GetControl(ControlId::Progress)),
                           {}};
        for (const ControlId id : kInputControls)
            snapshot.inputAreas.push_back(CaptureScreen(*GetControl(id)));
        m_snapshots.push_back(std::move(snapshot));
    }

    std::vector<CSnapshot> m_snapshots;
    COneShot m_timer{[this] { m_timerFired = true; }};
    bool m_timerFired = false;
    std::optional<bool> m_firedBeforeTheEnd;
    std::string m_status;
    int m_range = 0;
    int m_steps = 0;
    int m_lines = 0;
};

class RunPhasesTest : public ::testing::Test {
protected:
    RunPhasesTest() : m_previousDir(fs::current_path()) { fs::current_path(m_dir.Root()); }
    ~RunPhasesTest() override { fs::current_path(m_previousDir); }

    // Notes a capture that differs from the look expected, and keeps both as
    // pictures to look at.
    void ExpectLook(std::size_t index, const std::string& moment, const std::string& what,
                    const CScreenArea& seen, const CScreenArea& expected) {
        if (seen == expected)
            return;
        const fs::path folder = fs::temp_directory_path() / "orvelle-run-phases";
        fs::create_directories(folder);
        const std::string name = std::to_string(index) + "-" + what;
        SaveCapture(seen, (folder / (name + "-seen.png")).string());
        SaveCapture(expected, (folder / (name + "-expected.png")).string());
        m_differences.push_back(moment + ": " + what);
    }

    std::vector<std::string> m_differences;

    CTempDir m_dir;
    fs::path m_previousDir;
    CModalRecorder m_modals;
};

TEST_F(RunPhasesTest, EachPhaseIsOnScreenWhileItLasts) {
    // A long first line; four sites with downloaded names, written with "Save
    // name of files"; four connections still open at the end, freed one step
    // each.
    constexpr int kSites = 4;
    std::string log = "[0] Mon 07Jul97 23:59:59 (000000) " + std::string(1 << 20, 'x') + "\r\n";
    for (int site = 1; site <= kSites; ++site) {
        for (int visit = 0; visit < 3; ++visit) {
            const int number = site * 10 + visit;
            log += CrLf({Connect(number, "10.0.0." + std::to_string(site)), Login(number, "bob"),
                         Sent(number, "/pub/file" + std::to_string(visit), 4096)});
            if (visit != 0)
                log += CrLf({Close(number)});
        }
    }
    m_dir.Write("ftp.log", log);

    CWatchedDialog dialog;
    std::map<std::string, CScreenArea> statusLook;
    std::vector<CScreenArea> disabledLook;
    std::vector<CScreenArea> barLook; // 0 to kSites steps of kSites
    std::vector<CSnapshot> snapshots; // of the run
    RunModal(dialog, [&] {
        auto& saveNames = static_cast<wxCheckBox&>(*dialog.GetControl(ControlId::SaveNames));
        Click(saveNames);
        ASSERT_TRUE(WaitUntil([&] { return saveNames.IsChecked(); }));
        Settle(100ms);
        dialog.m_snapshots.clear();
        dialog.Note("idle");
        Click(*dialog.GetControl(ControlId::Start));
        ASSERT_TRUE(WaitUntil([&] { return !m_modals.Messages().empty(); }, 20s));
        snapshots = std::move(dialog.m_snapshots);
        Settle(100ms);

        // The looks to expect, painted by the event loop as usual.
        for (const char* text : {"Reading lines ...", "Writing log file", "Freeing Memory"}) {
            dialog.UpdateData(text, dialog.GetLogPath(), dialog.GetReportPath());
            Settle(100ms);
            statusLook[text] = CaptureScreen(*dialog.GetControl(ControlId::Status));
        }
        auto& bar = static_cast<wxGauge&>(*dialog.GetControl(ControlId::Progress));
        bar.SetRange(kSites);
        for (int step = 0; step <= kSites; ++step) {
            bar.SetValue(step);
            Settle(100ms);
            barLook.push_back(CaptureScreen(bar));
        }
        for (const ControlId id : kInputControls)
            dialog.GetControl(id)->Enable(false);
        Settle(100ms);
        for (const ControlId id : kInputControls)
            disabledLook.push_back(CaptureScreen(*dialog.GetControl(id)));
        for (const ControlId id : kInputControls)
            dialog.GetControl(id)->Enable(true);
    });
    ASSERT_EQ(m_modals.Messages(), std::vector<wxString>{"Parsing completed"});
    EXPECT_EQ(dialog.m_firedBeforeTheEnd, false);
    EXPECT_TRUE(dialog.m_timerFired);

    ASSERT_FALSE(snapshots.empty());
    const CSnapshot& idle = snapshots.front();
    ASSERT_EQ(idle.moment, "idle");
    for (std::size_t i = 0; i < std::size(kInputControls); ++i)
        ASSERT_FALSE(disabledLook[i] == idle.inputAreas[i])
            << "control " << static_cast<int>(kInputControls[i]) << " looks the same disabled";
    ASSERT_FALSE(barLook.front() == barLook.back());

    std::vector<std::string> moments;
    int writingSteps = 0;
    int freeingSteps = 0;
    for (const CSnapshot& snapshot : snapshots) {
        moments.push_back(snapshot.moment);
        SCOPED_TRACE(snapshot.moment);
        const auto expectLook = [&, index = moments.size() - 1](const std::string& what,
                                                                const CScreenArea& seen,
                                                                const CScreenArea& expected) {
            ExpectLook(index, snapshot.moment, what, seen, expected);
        };
        if (snapshot.status == "Reading lines ...") {
            expectLook("status", snapshot.statusArea, statusLook[snapshot.status]);
            for (std::size_t i = 0; i < std::size(kInputControls); ++i)
                expectLook("control-" + std::to_string(static_cast<int>(kInputControls[i])),
                           snapshot.inputAreas[i], disabledLook[i]);
        } else if (snapshot.status == "Writing log file" || snapshot.status == "Freeing Memory") {
            expectLook("status", snapshot.statusArea, statusLook[snapshot.status]);
            // The report starts with an empty bar and fills it, a step per
            // site; the freeing starts over from the full bar, a step per
            // connection. Each step shows as it is made.
            if (snapshot.moment.starts_with("step")) {
                EXPECT_EQ(snapshot.range, kSites);
                expectLook("bar", snapshot.barArea,
                           barLook.at(static_cast<std::size_t>(snapshot.steps)));
                ++(snapshot.status == "Writing log file" ? writingSteps : freeingSteps);
            } else {
                expectLook("bar", snapshot.barArea,
                           snapshot.status == "Writing log file" ? idle.barArea : barLook.back());
            }
        }
    }
    EXPECT_EQ(m_differences, std::vector<std::string>())
        << "the screen differs from what it shows when painted as usual (pictures in "
        << (fs::temp_directory_path() / "orvelle-run-phases") << ")";
    EXPECT_EQ(writingSteps, kSites);
    EXPECT_EQ(freeingSteps, kSites);
    EXPECT_EQ(
        std::vector<std::string>(moments.begin(), moments.begin() + 3),
        (std::vector<std::string>{"idle", "status \"Reading lines ...\"", "first line read"}));
    EXPECT_EQ(moments.back(), "status \"\"");
}

} // namespace

} // namespace orvelle::test
