// The main dialog on a real display: defaults, layout, runs from the Start
// button, Stop, the pointer guide after refusals, the check boxes, the
// pickers, View Report and the About box. Input goes through the X server.
#include "MainDialog.h"

#include "AppTestSupport.h"
#include "DialogTemplates.h"
#include "support/Lines.h"
#include "support/TempDir.h"
#include "support/WrittenTime.h"
#include "WxText.h"
#include "X11Session.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace orvelle::test {

namespace {

namespace fs = std::filesystem;

std::string DataFile(const std::string& name) {
    return ReadFile(std::string(ORVELLE_APP_TEST_DATA) + "/" + name);
}

// Month, day, year for From and then for To: the date arrays of the test cases are typed by index
// into this list, so both must keep the same order.
constexpr ControlId kDateEdits[] = {ControlId::FromMonth, ControlId::FromDay, ControlId::FromYear,
                                    ControlId::ToMonth,   ControlId::ToDay,   ControlId::ToYear};

// Each test runs in a folder of its own, which is the current directory, so
// that the default paths "ftp.log" and "Results.rpt" name files there.
class MainDialogTest : public ::testing::Test {
protected:
    // m_dir is constructed before this body runs, and the destructor's body runs before m_dir is
    // destroyed. The process is thus inside the folder only while it exists.
    MainDialogTest() : m_previousDir(fs::current_path()) { fs::current_path(m_dir.Root()); }
    ~MainDialogTest() override { fs::current_path(m_previousDir); }

    // The cast gives null for a missing control as well as for one of another class; the failure
    // then prints the numeric id.
    template <class T> static T& Get(CMainDialog& dialog, ControlId id) {
        T* control = dynamic_cast<T*>(dialog.GetControl(id));
        EXPECT_NE(control, nullptr) << static_cast<int>(id);
        return *control;
    }
    static wxTextCtrl& Edit(CMainDialog& dialog, ControlId id) {
        return Get<wxTextCtrl>(dialog, id);
    }
    static wxCheckBox& Check(CMainDialog& dialog, ControlId id) {
        return Get<wxCheckBox>(dialog, id);
    }
    static wxString Status(CMainDialog& dialog) {
        return dialog.GetControl(ControlId::Status)->GetLabel();
    }
    // Stop is not in kInputControls, so tests that care about it check it separately.
    static void ExpectInputEnabled(CMainDialog& dialog, bool enabled) {
        for (const ControlId id : kInputControls)
            EXPECT_EQ(dialog.GetControl(id)->IsEnabled(), enabled) << static_cast<int>(id);
    }
    // Clicks a check box and waits until it has changed.
    static void Toggle(CMainDialog& dialog, ControlId id) {
        wxCheckBox& box = Check(dialog, id);
        // The wait compares with the state before the click, so the same call serves for checking
        // and for unchecking, and two calls restore the box.
        const bool before = box.IsChecked();
        Click(box);
        EXPECT_TRUE(WaitUntil([&] { return box.IsChecked() != before; }));
    }

    CTempDir m_dir;
    fs::path m_previousDir;
    // As a fixture member the hook is registered before a test creates its dialog and stays until
    // that dialog is gone. With m_respond unset, file pickers are cancelled; questions are
    // answered No until a test changes m_yesNoAnswer.
    CModalRecorder m_modals;
};

TEST_F(MainDialogTest, StartUpShowsTheDefaults) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetTitle(), "Orvelle 1.1");
        EXPECT_EQ(Edit(dialog, ControlId::LogPath).GetValue(), "ftp.log");
        EXPECT_EQ(Edit(dialog, ControlId::ReportPath).GetValue(), "Results.rpt");
        EXPECT_EQ(dialog.GetLogPath(), "ftp.log");
        EXPECT_EQ(dialog.GetReportPath(), "Results.rpt");
        EXPECT_FALSE(Edit(dialog, ControlId::LogPath).IsEditable());
        EXPECT_FALSE(Edit(dialog, ControlId::ReportPath).IsEditable());
        EXPECT_EQ(Edit(dialog, ControlId::Site).GetValue(), "");
        EXPECT_FALSE(Edit(dialog, ControlId::Site).IsEditable());
        EXPECT_TRUE(Check(dialog, ControlId::AllSites).IsChecked());
        for (const ControlId id : kDateEdits) {
            EXPECT_EQ(Edit(dialog, id).GetValue(), "") << static_cast<int>(id);
            EXPECT_FALSE(Edit(dialog, id).IsEditable()) << static_cast<int>(id);
        }
        EXPECT_TRUE(Check(dialog, ControlId::NoDateFilter).IsChecked());
        EXPECT_FALSE(Check(dialog, ControlId::SaveNames).IsChecked());
        EXPECT_EQ(Status(dialog), "");
        EXPECT_EQ(Get<wxGauge>(dialog, ControlId::Progress).GetValue(), 0);
        ExpectInputEnabled(dialog, true);
        EXPECT_TRUE(dialog.GetControl(ControlId::Stop)->IsEnabled());

        // The template's placeholder texts never show.
        for (const wxWindow* child : dialog.GetChildren()) {
            EXPECT_NE(child->GetLabel(), "Static");
            EXPECT_NE(child->GetLabel(), "Progress1");
        }
        // Start is the default button; the focus is on the first tab stop.
        EXPECT_EQ(dialog.GetDefaultItem(), dialog.GetControl(ControlId::Start));
        EXPECT_EQ(wxWindow::FindFocus(), dialog.GetControl(ControlId::Site));
        // Icon 134 is the window icon.
        const wxIcon icon = dialog.GetIcons().GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icon.IsOk());
        EXPECT_EQ(icon.GetWidth(), 32);
        EXPECT_EQ(icon.GetHeight(), 32);
    });
}

// What the layout must keep of the template on any toolkit and font: every
// control at least as large as its content needs and as the template says,
// inside the dialog, the same left-of, above and inside relations as in the
// template, and no two controls over each other.
void ExpectLayoutKeepsTheTemplate(wxDialog& dialog, const CDialogTemplate& dialogTemplate,
                                  const std::vector<CTemplateControl>& controls) {
    // A missing control stops the comparison here. The loops below pair each window with its
    // template entry and would otherwise pass on a shortened list.
    ASSERT_EQ(controls.size(), dialogTemplate.controls.size());
    const wxSize client = dialog.GetClientSize();
    const wxRect clientRect(wxPoint(0, 0), client);
    for (const CTemplateControl& control : controls) {
        const CControlTemplate& t = *control.control;
        const wxWindow& window = *control.window;
        const wxRect rect = window.GetRect();
        SCOPED_TRACE(std::string(t.text) + " #" + std::to_string(t.id));
        EXPECT_TRUE(clientRect.Contains(rect));
        // The template size in pixels is a lower bound. One pixel is allowed for rounding in the
        // conversion, so a plain width of 75 accepts 74 but not 73.
        const wxSize plain = dialog.ConvertDialogToPixels(wxSize(t.rect.width, t.rect.height));
        EXPECT_GE(rect.width, plain.x - 1);
        EXPECT_GE(rect.height, plain.y - 1);
        // What counts as large enough depends on the kind. Labels, check boxes, buttons and icons
        // must reach their best size both ways; the others have one direction in which the best
        // size is no useful measure, and are tested by the rules of their own cases.
        const wxSize best = window.GetBestSize();
        switch (t.kind) {
        case CControlKind::Label:
        case CControlKind::CheckBox:
        case CControlKind::PushButton:
        case CControlKind::DefaultPushButton:
        case CControlKind::Icon:
            EXPECT_GE(rect.width, best.x);
            EXPECT_GE(rect.height, best.y);
            break;
        case CControlKind::Edit: {
            const auto& edit = static_cast<const wxTextCtrl&>(window);
            EXPECT_GE(rect.height, best.y);
            if (t.visibleChars > 0) {
                // A field for a given number of characters is measured with that many zeros: 4
                // visible characters mean the width of "0000", to which GetSizeFromTextSize adds
                // the control's own borders.
                const wxSize digits = edit.GetTextExtent(wxString('0', t.visibleChars));
                EXPECT_GE(rect.width, edit.GetSizeFromTextSize(digits.x).x);
            }
            break;
        }
        case CControlKind::GroupBox: {
            // Only the title is measured here; whether the frame holds its contents is checked
            // pair by pair below.
            const auto& box = static_cast<const wxStaticBox&>(window);
            EXPECT_GE(rect.width, box.GetTextExtent(box.GetLabelText()).x);
            break;
        }
        case CControlKind::SunkenLabel:
            // Only the height matters for this kind, since its text changes at run time. The width
            // for the longest status is covered by the test of the ten-digit line count.
            EXPECT_GE(rect.height, window.GetCharHeight());
            break;
        case CControlKind::ProgressBar:
            EXPECT_GE(rect.height, best.y);
            break;
        }
    }
    // Every ordered pair is visited, so each relation needs testing in one direction only: "b left
    // of a" is met when the two change places.
    for (const CTemplateControl& a : controls) {
        for (const CTemplateControl& b : controls) {
            if (&a == &b)
                continue;
            const CDuRect& da = a.control->rect;
            const CDuRect& db = b.control->rect;
            const wxRect pa = a.window->GetRect();
            const wxRect pb = b.window->GetRect();
            SCOPED_TRACE(std::string(a.control->text) + " #" + std::to_string(a.control->id) +
                         " / " + std::string(b.control->text) + " #" +
                         std::to_string(b.control->id));
            // The template edge is exclusive while GetRight is the last column inside. A control
            // at 10 with width 20 ends at 30 and counts as left of one that starts at 30; at 2
            // pixels per unit that is last column 59 against first column 60.
            if (da.x + da.width <= db.x) {
                EXPECT_LE(pa.GetRight(), pb.GetLeft());
            }
            if (da.y + da.height <= db.y) {
                EXPECT_LE(pa.GetBottom(), pb.GetTop());
            }
            const bool aGroup = a.control->kind == CControlKind::GroupBox;
            const bool bGroup = b.control->kind == CControlKind::GroupBox;
            // Touching edges count as inside. A pair with the group box second takes neither
            // branch, because the reversed pair does the work; two group boxes are compared only
            // by the left-of and above rules.
            if (aGroup && !bGroup && da.x <= db.x && da.y <= db.y &&
                db.x + db.width <= da.x + da.width && db.y + db.height <= da.y + da.height) {
                EXPECT_TRUE(pa.Contains(pb));
                // Below the group's title.
                int top = 0, other = 0;
                // The top border includes the room for the title. The second value is the border
                // of the other sides, which the containment check covers.
                static_cast<wxStaticBox*>(a.window)->GetBordersForSizer(&top, &other);
                EXPECT_GE(pb.GetTop(), pa.GetTop() + top);
            } else if (!aGroup && !bGroup) {
                EXPECT_FALSE(pa.Intersects(pb));
            }
        }
    }
    // Creation order is the tab order: the template's.
    std::vector<wxWindow*> created;
    for (wxWindow* child : dialog.GetChildren())
        created.push_back(child);
    std::vector<wxWindow*> expected;
    for (const CTemplateControl& control : controls)
        expected.push_back(control.window);
    EXPECT_EQ(created, expected);
}

TEST_F(MainDialogTest, LayoutKeepsTheTemplateArrangementAndClipsNothing) {
    CMainDialog dialog;
    ExpectLayoutKeepsTheTemplate(dialog, kMainDialogTemplate, dialog.GetTemplateControls());
    // The recorder hands the About box to this function instead of showing it. The layout has to
    // be examined here, while OnAbout still has the box alive.
    m_modals.m_respond = [&](wxDialog& about) {
        std::vector<CTemplateControl> controls;
        // The children are paired with the template by position. Too few children give a short
        // list, which the size check refuses; surplus ones make the final comparison of creation
        // order fail.
        auto child = about.GetChildren().begin();
        for (const CControlTemplate& control : kAboutDialogTemplate.controls)
            if (child != about.GetChildren().end())
                controls.push_back({&control, *child++});
        ExpectLayoutKeepsTheTemplate(about, kAboutDialogTemplate, controls);
        return wxID_OK;
    };
    dialog.OnAbout();
    // The checks above run only if the box came up, so this line keeps the test from passing
    // without them.
    EXPECT_EQ(m_modals.m_records.size(), 1u);
}

TEST_F(MainDialogTest, TheStatusShowsALineCountOfTenDigitsInFull) {
    CMainDialog dialog;
    wxWindow* status = dialog.GetControl(ControlId::Status);
    ASSERT_NE(status, nullptr);
    // The text sits in a child label inside the sunken frame; it must fit on
    // one line there, or the toolkit breaks it and cuts the number off.
    ASSERT_FALSE(status->GetChildren().empty());
    const wxWindow* text = status->GetChildren().front();
    // The short text comes first so that the label has to follow a change to the longer one; a
    // width fixed by the first text would fail on the second.
    for (const char* shown : {"Reading line number 10000", "Reading line number 4294967295"}) {
        SCOPED_TRACE(shown);
        dialog.UpdateData(shown, "ftp.log", "Results.rpt");
        EXPECT_EQ(Status(dialog), shown);
        // Two limits are needed: the text must fit in its label, and the label must end inside the
        // frame. A label that is wide enough could still be cut off by the frame around it.
        EXPECT_LE(text->GetTextExtent(shown).x, text->GetClientSize().x);
        EXPECT_LE(text->GetPosition().x + text->GetSize().x, status->GetClientSize().x);
    }
    // The widest text is the one the layout made room for.
    EXPECT_EQ(std::string(kWidestStatus), "Reading line number 4294967295");
}

// The bar fills the height that its place in the template gives it, rather
// than a thin line in the middle of it.
TEST_F(MainDialogTest, TheProgressBarIsDrawnAtTheHeightOfItsPlace) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        const wxWindow& bar = *dialog.GetControl(ControlId::Progress);
        // A full bar covers the middle column, which is the only one sampled below.
        dialog.SetProgressRange(100);
        dialog.SetProgressPos(100);
        dialog.UpdateWindow();
        Settle(200ms);
        const wxRect rect = bar.GetScreenRect();
        EXPECT_GE(rect.height, dialog.ConvertDialogToPixels(wxSize(0, 8)).y - 1);
        const int margin = 4;
        // The grab takes 4 extra rows above and below the bar. Row 0 is therefore 4 pixels above
        // it, and the bar itself occupies rows 4 to 4 + height - 1.
        const std::vector<std::uint32_t> pixels =
            X11().Grab(rect.x, rect.y - margin, rect.width, rect.height + 2 * margin);
        // The indexing below relies on full rows in row order, so a grab of any other size ends
        // the body here.
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(rect.width * (rect.height + 2 * margin)));
        // Just above the bar the dialog's background shows.
        const int column = rect.width / 2;
        // The index is row 0 times the width plus the column, which leaves the column alone.
        const std::uint32_t background = pixels[static_cast<std::size_t>(column)];
        int drawn = 0;
        for (int row = margin; row < margin + rect.height; ++row)
            drawn += pixels[static_cast<std::size_t>(row * rect.width + column)] != background;
        // At least three quarters of the rows must differ from the background, which leaves room
        // for a theme's border or padding. With a height of 20 that is 15 rows; a thin line of 6
        // would fail.
        EXPECT_GE(drawn, rect.height * 3 / 4) << drawn << " of " << rect.height << " rows";
    });
}

TEST_F(MainDialogTest, TabKeyFollowsTheTemplateOrder) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        // The ids in the order in which the focus reaches them after Site. Each press continues
        // from where the previous one left the focus, so the first failure is the one to look at.
        const int order[] = {1018, 1016, 1014, 1008, 1015, 1011, 1019, 1021, 1022,
                             1023, 1024, 1025, 1020, 1000, 2,    1027, 3,    1017};
        Focus(*dialog.GetControl(ControlId::Site));
        for (const int id : order) {
            PressKey("Tab");
            EXPECT_TRUE(WaitUntil([&] {
                // The focus can be null for a moment while it moves. The text after the
                // expectation is evaluated only on failure, and it handles null as well.
                const wxWindow* focus = wxWindow::FindFocus();
                return focus != nullptr && focus->GetId() == id;
            })) << "expected the focus on "
                << id << ", it is on "
                << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0) << " "
                << (wxWindow::FindFocus()
                        ? wxString(wxWindow::FindFocus()->GetClassInfo()->GetClassName())
                        : wxString("none"));
        }
    });
}

// One full run: which boxes to tick, what to type and the data file to compare with. Without dates
// the date filter stays off and the six fields are left alone.
struct CRunCase {
    const char* name;
    bool saveNames;
    std::optional<std::array<const char*, 6>> dates; // typed into month, day, year: From, To
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a case in place of its
// raw bytes.
void PrintTo(const CRunCase& run, std::ostream* out) {
    *out << run.name;
}

class FullRunTest : public MainDialogTest, public ::testing::WithParamInterface<CRunCase> {};

TEST_P(FullRunTest, StartButtonWritesTheExpectedReport) {
    const CRunCase& run = GetParam();
    m_dir.Write("ftp.log", DataFile("gui.log"));
    CMainDialog dialog;
    RunModal(dialog, [&] {
        if (run.saveNames)
            Toggle(dialog, ControlId::SaveNames);
        if (run.dates) {
            Toggle(dialog, ControlId::NoDateFilter);
            for (std::size_t i = 0; i < 6; ++i)
                TypeText(Edit(dialog, kDateEdits[i]), (*run.dates)[i]);
        }
        Click(*dialog.GetControl(ControlId::Start));
        EXPECT_TRUE(WaitUntil([&] { return !m_modals.Messages().empty(); }, 20s));
        EXPECT_EQ(Status(dialog), "");
        EXPECT_EQ(Get<wxGauge>(dialog, ControlId::Progress).GetValue(), 0);
        ExpectInputEnabled(dialog, true);
        // The keyboard still reaches the dialog: Escape ends it.
        PressKey("Escape");
        EXPECT_TRUE(WaitUntil([&] { return !dialog.IsModal(); }));
    });
    ASSERT_EQ(m_modals.Messages(), std::vector<wxString>{"Parsing completed"});
    EXPECT_EQ(m_modals.m_records.back().caption, ProgramName());
    EXPECT_EQ(WithoutWrittenTime(ReadFile("Results.rpt")),
              WithoutWrittenTime(DataFile(run.expected)));
}

// With the stray characters refused, "0a7" leaves 07, "19x97" leaves 1997 and "1.0" leaves 10, so
// the second case runs from 07/09/1997 to 07/10/1997, month first. The case name becomes part of
// the test name, which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FullRunTest,
                         ::testing::Values(CRunCase{"Defaults", false, std::nullopt,
                                                    "gui-defaults.rpt"},
                                           // Letters typed into the digits-only fields are refused.
                                           CRunCase{"DatesAndNames", true,
                                                    std::array<const char*, 6>{"0a7", "09", "19x97",
                                                                               "07", "1.0", "1997"},
                                                    "gui-dates-names.rpt"}),
                         [](const auto& param) { return std::string(param.param.name); });

// A dialog that acts once the run has read a given number of lines, from
// inside the run, the way a user's click arrives between two lines. After the
// action each line takes a millisecond, so that the run is surely still going
// when the click is handled, however busy the machine.
class CActingDialog : public CMainDialog {
public:
    void DispatchPendingMessage() override {
        ++m_lines;
        if (m_lines == kActAt) {
            // The results are joined with "or", so a single control left enabled is enough to set
            // the flag. Both flags are taken before the action, while nothing has yet asked the
            // run to end.
            for (const ControlId id : kInputControls)
                m_enabledDuringRun = m_enabledDuringRun || GetControl(id)->IsEnabled();
            m_stopEnabledDuringRun = GetControl(ControlId::Stop)->IsEnabled();
            m_action(*this);
        } else if (m_lines > kActAt) {
            ++m_linesAfterAction;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CMainDialog::DispatchPendingMessage();
    }

    // The log has to give the run more lines than this, or the action never happens.
    static constexpr int kActAt = 500;
    std::function<void(CActingDialog&)> m_action;
    int m_lines = 0;
    // Counts from the line after the action, so it tells how far the run went on before it took
    // notice.
    int m_linesAfterAction = 0;
    bool m_enabledDuringRun = false;
    bool m_stopEnabledDuringRun = false;
};

// A log of `blocks` visits, three lines each for the run.
std::string LongLog(int blocks) {
    std::string log;
    for (int i = 0; i < blocks; ++i) {
        // Keeps the number between 1 and 900000: i = 0 gives 1, i = 899999 gives 900000 and i =
        // 900000 gives 1 again. The 12000 blocks used here all get different numbers.
        const int number = i % 900000 + 1;
        log += Connect(number, "10.0.0." + std::to_string(i % 7)) + "\r\n";
        log += Login(number, "user") + "\r\n";
        log += Sent(number, "/pub/file" + std::to_string(i % 50), 4096) + "\r\n";
        log += Prefix("[5]", number) + "Closing connection\r\n";
    }
    return log;
}

constexpr int kLongLogBlocks = 12000; // 36000 lines for the run

TEST_F(MainDialogTest, StopDuringALongRunWritesNoReport) {
    m_dir.Write("ftp.log", LongLog(kLongLogBlocks));
    CActingDialog dialog;
    dialog.m_action = [](CActingDialog& self) {
        // Straight to the X server: the click waits for the run's own pump.
        const wxPoint stop = CentreOf(*self.GetControl(ControlId::Stop));
        // The Click helper would pump events from inside the run's own call, so the input is sent
        // directly and nothing is handled here.
        X11().MovePointer(stop.x, stop.y);
        X11().Click();
    };
    RunModal(dialog, [&] {
        Click(*dialog.GetControl(ControlId::Start));
        // Start is disabled while the run is going, which makes its return the sign that the run
        // has ended.
        EXPECT_TRUE(WaitUntil([&] { return dialog.GetControl(ControlId::Start)->IsEnabled(); }));
        EXPECT_EQ(Status(dialog), "");
        ExpectInputEnabled(dialog, true);
        EXPECT_EQ(Get<wxGauge>(dialog, ControlId::Progress).GetValue(), 0);
    });
    EXPECT_FALSE(dialog.m_enabledDuringRun);
    EXPECT_TRUE(dialog.m_stopEnabledDuringRun);
    EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::Stopped);
    // The bound is 3 * 12000 - 500 = 35500, the count of a run that read to the end. Anything
    // below it means the run was cut short.
    EXPECT_LT(dialog.m_linesAfterAction, 3 * kLongLogBlocks - CActingDialog::kActAt);
    EXPECT_FALSE(fs::exists("Results.rpt"));
    EXPECT_TRUE(m_modals.Messages().empty());
}

TEST_F(MainDialogTest, CloseBoxDuringARunEndsTheDialogWhenTheRunHasStopped) {
    m_dir.Write("ftp.log", LongLog(kLongLogBlocks));
    CActingDialog dialog;
    bool endedWithTheRun = false;
    dialog.m_action = [](CActingDialog& self) {
        // The close request is addressed to a window, which is looked up by process id and title.
        const unsigned long window =
            X11().WaitForWindow(getpid(), self.GetTitle().utf8_string(), std::chrono::seconds(2));
        X11().RequestClose(window);
    };
    RunModal(dialog, [&] {
        Click(*dialog.GetControl(ControlId::Start));
        // The run stopped and the dialog ended right after it.
        endedWithTheRun = !dialog.IsModal();
    });
    EXPECT_TRUE(endedWithTheRun);
    EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::Stopped);
    // At least one line was read after the request, so it really arrived during the run.
    EXPECT_GT(dialog.m_linesAfterAction, 0);
    EXPECT_FALSE(fs::exists("Results.rpt"));
    EXPECT_TRUE(m_modals.Messages().empty());
}

// A log that gives no data: a FIFO whose writer stays silent. While the run
// waits, the dialog's timers run, it is repainted, and a click on Stop
// through the X server ends the run.
TEST_F(MainDialogTest, StopEndsARunWhoseLogGivesNoData) {
    ASSERT_EQ(::mkfifo("ftp.log", 0600), 0);
    // Opening for both reading and writing does not block on Linux, although no reader is there
    // yet. As long as this descriptor is open the FIFO has a writer, so a reader finds neither
    // data nor an end of file.
    const int writer = ::open("ftp.log", O_RDWR);
    ASSERT_GE(writer, 0);
    // Should the run not answer, the end of the writer lets it complete, and
    // the test fails instead of waiting for ever.
    std::promise<void> ended;
    std::atomic<bool> writerClosed{false};
    // Waits for the promise that is fulfilled after the dialog has ended. If 20 seconds pass
    // first, closing the writer gives the reader an end of file. Until the join below, the test
    // function itself must not return early, as with an ASSERT: destroying a joinable thread ends
    // the program.
    std::thread failsafe([&, done = ended.get_future()] {
        if (done.wait_for(20s) != std::future_status::ready) {
            // Set before the close, and read by the test only after the join, so the descriptor is
            // closed exactly once.
            writerClosed = true;
            ::close(writer);
        }
    });
    CMainDialog dialog;
    int paints = 0;
    // Skip passes the event on, so the dialog is still painted as usual while the paints are
    // counted.
    dialog.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    bool runningWhenAsked = false;
    wxString statusWhenAsked;
    int paintsWhenAsked = 0;
    // The second of two timers. It is declared before the first because that one starts it. Both
    // fire only if events are handled while the run waits for data.
    COneShot stop([&] {
        // Repainted since the first timer asked for it; then Stop, straight
        // to the X server.
        runningWhenAsked = runningWhenAsked && paints > paintsWhenAsked;
        const wxPoint point = CentreOf(*dialog.GetControl(ControlId::Stop));
        X11().MovePointer(point.x, point.y);
        X11().Click();
    });
    // Notes the state of the waiting run and asks for a repaint. The other timer, 300 ms later,
    // accepts the run as alive only if the paint count has grown by then.
    COneShot look([&] {
        runningWhenAsked = !dialog.GetControl(ControlId::Start)->IsEnabled();
        statusWhenAsked = Status(dialog);
        paintsWhenAsked = paints;
        dialog.Refresh();
        stop.StartOnce(300);
    });
    RunModal(dialog, [&] {
        // Started before the click because the click helper pumps events and may not return until
        // the run has ended.
        look.StartOnce(300);
        Click(*dialog.GetControl(ControlId::Start));
        EXPECT_TRUE(WaitUntil([&] { return dialog.GetControl(ControlId::Start)->IsEnabled(); }));
        EXPECT_EQ(Status(dialog), "");
        ExpectInputEnabled(dialog, true);
    });
    // Releases the waiting thread at once; without it the join would last the rest of the 20
    // seconds.
    ended.set_value();
    failsafe.join();
    if (!writerClosed)
        ::close(writer);
    EXPECT_TRUE(runningWhenAsked);
    EXPECT_EQ(statusWhenAsked, "Reading lines ...");
    EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::Stopped);
    EXPECT_FALSE(fs::exists("Results.rpt"));
    EXPECT_TRUE(m_modals.Messages().empty());
}

// A FIFO whose other end never comes or stops taking: a log that no one
// writes, a report that no one reads, a report whose reader takes nothing.
// The window thread never blocks in the open or the write: while the run
// waits the dialog is repainted, and a click on Stop through the X server
// ends the run with no message; the close box ends the dialog with it.
TEST_F(MainDialogTest, StopAndTheCloseBoxEndAWaitForTheOtherEndOfAFifo) {
    std::string names = CrLf({Connect(1, "10.0.0.1"), Login(1, "bob")});
    for (int i = 0; i < 5000; ++i)
        names += Sent(1, "/pub/" + std::to_string(i) + std::string(100, 'n'), 10) + "\r\n";
    const struct {
        const char* name;
        bool logIsFifo;          // else the report is
        bool readerTakesNothing; // the report's FIFO is open for reading, never read
        const char* status;      // while it waits
        bool closeBox = false;   // the window's close box instead of Stop
    } cases[] = {
        {"a log that no one writes", true, false, "Reading lines ..."},
        {"a report that no one reads", false, false, "Writing log file"},
        {"a report whose reader takes nothing", false, true, "Writing log file"},
        {"a report whose reader takes nothing, the close box", false, true, "Writing log file",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("ftp.log");
        fs::remove("Results.rpt");
        const char* fifo = c.logIsFifo ? "ftp.log" : "Results.rpt";
        ASSERT_EQ(::mkfifo(fifo, 0600), 0);
        if (!c.logIsFifo) {
            m_dir.Write("ftp.log", names);
        }
        const int reader =
            c.readerTakesNothing ? ::open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        // Should the run not answer, the FIFO's other end lets it go on, and
        // the test fails instead of waiting for ever.
        std::promise<void> ended;
        std::atomic<bool> failsafe{false};
        std::thread guard([&, done = ended.get_future()] {
            if (done.wait_for(20s) == std::future_status::ready)
                return;
            failsafe = true;
            const int end = ::open(fifo, (c.logIsFifo ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
            char bytes[65536];
            while (!c.logIsFifo && end >= 0 && ::read(end, bytes, sizeof bytes) > 0) {
            }
            ::close(end);
        });
        CMainDialog dialog;
        Check(dialog, ControlId::SaveNames).SetValue(true);
        int paints = 0;
        dialog.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
        bool waitingWhenAsked = false;
        wxString statusWhenAsked;
        int paintsWhenAsked = 0;
        COneShot stop([&] {
            waitingWhenAsked = waitingWhenAsked && paints > paintsWhenAsked;
            if (c.closeBox) {
                X11().RequestClose(X11().WaitForWindow(getpid(), dialog.GetTitle().utf8_string(),
                                                       std::chrono::seconds(2)));
                return;
            }
            const wxPoint point = CentreOf(*dialog.GetControl(ControlId::Stop));
            X11().MovePointer(point.x, point.y);
            X11().Click();
        });
        bool endedWithTheRun = false;
        COneShot look([&] {
            waitingWhenAsked = !dialog.GetControl(ControlId::Start)->IsEnabled();
            statusWhenAsked = Status(dialog);
            paintsWhenAsked = paints;
            dialog.Refresh();
            stop.StartOnce(300);
        });
        RunModal(dialog, [&] {
            look.StartOnce(500);
            Click(*dialog.GetControl(ControlId::Start));
            // The close box ends the dialog right after the run.
            endedWithTheRun = !dialog.IsModal();
            if (!c.closeBox) {
                EXPECT_TRUE(
                    WaitUntil([&] { return dialog.GetControl(ControlId::Start)->IsEnabled(); }));
            }
            EXPECT_EQ(Status(dialog), "");
        });
        EXPECT_EQ(endedWithTheRun, c.closeBox);
        ended.set_value();
        guard.join();
        if (reader >= 0)
            ::close(reader);
        EXPECT_FALSE(failsafe);
        EXPECT_TRUE(waitingWhenAsked);
        EXPECT_EQ(statusWhenAsked, c.status);
        EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::Stopped);
        EXPECT_TRUE(m_modals.Messages().empty());
        m_modals.m_records.clear();
    }
}

TEST_F(MainDialogTest, CannotOpenGuidesThePointerToOpen) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        // A run that is refused must leave the status as it was, so the text is kept for
        // comparison.
        const wxString statusBefore = Status(dialog);
        Click(*dialog.GetControl(ControlId::Start));
        ASSERT_TRUE(WaitUntil([&] { return !m_modals.Messages().empty(); }));
        // The test folder is empty, so the default log does not exist; the second line of the
        // message is the system's reason.
        EXPECT_EQ(m_modals.Messages(),
                  std::vector<wxString>{"Cannot open : ftp.log\r\nNo such file or directory"});
        EXPECT_EQ(m_modals.m_records[0].caption, ProgramName());
        // The glide starts where the pointer was (on Start) and ends on the
        // centre of "Open...".
        EXPECT_EQ(m_modals.m_records[0].pointer, CentreOf(*dialog.GetControl(ControlId::Start)));
        EXPECT_EQ(wxGetMousePosition(), CentreOf(*dialog.GetControl(ControlId::Open)));
        ExpectInputEnabled(dialog, true);
        EXPECT_EQ(Status(dialog), statusBefore);
    });
    EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::CannotOpen);
}

// Save... takes the log's own name after the usual replace prompt; Start
// then refuses to replace the log with its report.
TEST_F(MainDialogTest, AReportThatIsTheLogIsRefusedAndGuidesThePointerToSave) {
    const std::string log = DataFile("gui.log");
    m_dir.Write("ftp.log", log);
    // The report is given by its full path while the log keeps the relative name "ftp.log". The
    // two strings differ, so comparing them as text would not show that they are one file.
    const std::string path = m_dir.Path("ftp.log");
    CMainDialog dialog;
    RunModal(dialog, [&] {
        // Answers the replace prompt; with the default No the path would not be taken.
        m_modals.m_yesNoAnswer = wxID_YES;
        ASSERT_TRUE(dialog.TakeReportPath(ToWx(path)));
        // Removes the replace prompt from the list. Otherwise the wait below would be satisfied
        // before Start had done anything.
        m_modals.m_records.clear();
        const wxString statusBefore = Status(dialog);
        Click(*dialog.GetControl(ControlId::Start));
        ASSERT_TRUE(WaitUntil([&] { return !m_modals.Messages().empty(); }));
        EXPECT_EQ(m_modals.Messages(),
                  std::vector<wxString>{"The report file is the log file : " + ToWx(path)});
        EXPECT_EQ(m_modals.m_records[0].caption, ProgramName());
        EXPECT_EQ(wxGetMousePosition(), CentreOf(*dialog.GetControl(ControlId::Save)));
        ExpectInputEnabled(dialog, true);
        EXPECT_EQ(Status(dialog), statusBefore);
    });
    EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::ReportIsLog);
    EXPECT_EQ(ReadFile("ftp.log"), log);
    // The log is the only entry in the folder, so the refused run left no report or temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Root()), {}), 1);
}

struct CRefusedDates {
    const char* name;
    std::array<const char*, 6> dates; // month, day, year: From, To
    const char* message;
};

void PrintTo(const CRefusedDates& refused, std::ostream* out) {
    *out << refused.name;
}

class RefusedDatesTest : public MainDialogTest,
                         public ::testing::WithParamInterface<CRefusedDates> {};

TEST_P(RefusedDatesTest, GuideThePointerToNoDateFilter) {
    // The log exists and can be read, so the dates are the only reason left for a refusal.
    m_dir.Write("ftp.log", DataFile("gui.log"));
    CMainDialog dialog;
    RunModal(dialog, [&] {
        Toggle(dialog, ControlId::NoDateFilter);
        // All six fields are filled in both cases, so neither message can come from an empty
        // field.
        for (std::size_t i = 0; i < 6; ++i)
            TypeText(Edit(dialog, kDateEdits[i]), GetParam().dates[i]);
        Click(*dialog.GetControl(ControlId::Start));
        ASSERT_TRUE(WaitUntil([&] { return !m_modals.Messages().empty(); }));
        EXPECT_EQ(m_modals.Messages(), std::vector<wxString>{GetParam().message});
        EXPECT_EQ(wxGetMousePosition(), CentreOf(*dialog.GetControl(ControlId::NoDateFilter)));
        ExpectInputEnabled(dialog, true);
    });
    // The same outcome stands for both kinds of refusal; only the message tells them apart.
    EXPECT_EQ(dialog.GetHub().GetOutcome(), RunOutcome::DatesRefused);
    EXPECT_FALSE(fs::exists("Results.rpt"));
}

// The first case has valid dates in the wrong order, 07/10/1997 before 07/09/1997. In the second
// only the month 13 is out of range, and the range message shows the bounds of the accepted dates.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDatesTest,
    ::testing::Values(
        CRefusedDates{
            "FromAfterTo", {"07", "10", "1997", "07", "09", "1997"}, "Invalid date range"},
        CRefusedDates{"MonthOutOfRange",
                      {"13", "01", "1997", "07", "09", "1997"},
                      "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MainDialogTest, CheckBoxesLockAndUnlockTheirFields) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        wxTextCtrl& site = Edit(dialog, ControlId::Site);
        // Typed as real key presses, because a read-only edit refuses the user's keys but would
        // still accept a value set by code.
        TypeText(site, "9");
        EXPECT_EQ(site.GetValue(), ""); // read-only while "All sites." is checked

        Toggle(dialog, ControlId::AllSites);
        EXPECT_TRUE(site.IsEditable());
        TypeText(site, "10.1.1.1");
        EXPECT_EQ(site.GetValue(), "10.1.1.1");
        Toggle(dialog, ControlId::AllSites);
        EXPECT_FALSE(site.IsEditable());
        TypeText(site, "9");
        // Locking keeps the text that was entered and only stops further typing.
        EXPECT_EQ(site.GetValue(), "10.1.1.1");

        Toggle(dialog, ControlId::NoDateFilter);
        for (const ControlId id : kDateEdits) {
            EXPECT_TRUE(Edit(dialog, id).IsEditable()) << static_cast<int>(id);
            // Every field gets a "1" while open; after locking, a typed "2" must leave that "1"
            // alone. This shows both that the fields opened and that they closed without being
            // cleared.
            TypeText(Edit(dialog, id), "1");
        }
        Toggle(dialog, ControlId::NoDateFilter);
        for (const ControlId id : kDateEdits) {
            EXPECT_FALSE(Edit(dialog, id).IsEditable()) << static_cast<int>(id);
            TypeText(Edit(dialog, id), "2");
            EXPECT_EQ(Edit(dialog, id).GetValue(), "1") << static_cast<int>(id);
        }
    });
}

// A read-only edit has the dialog's face behind its text, as on Windows, and
// the look follows the check boxes with the state; what it holds does not
// matter.
#ifdef __WXGTK__
TEST_F(MainDialogTest, ReadOnlyEditsLookReadOnly) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        // The comparison uses the colour set on the control, not pixels on the screen, so it does
        // not depend on fonts or on what covers the dialog.
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        const auto looksReadOnly = [&](ControlId id) {
            return Edit(dialog, id).GetBackgroundColour() == face;
        };
        for (const ControlId id : {ControlId::LogPath, ControlId::ReportPath, ControlId::Site})
            EXPECT_TRUE(looksReadOnly(id)) << static_cast<int>(id);
        for (const ControlId id : kDateEdits)
            EXPECT_TRUE(looksReadOnly(id)) << static_cast<int>(id);

        Toggle(dialog, ControlId::AllSites);
        EXPECT_FALSE(looksReadOnly(ControlId::Site));
        // Text is entered before the field is locked again, so the later check covers a filled
        // field as well as the empty one at the start.
        TypeText(Edit(dialog, ControlId::Site), "10.1.1.1");
        Toggle(dialog, ControlId::AllSites);
        EXPECT_TRUE(looksReadOnly(ControlId::Site));

        Toggle(dialog, ControlId::NoDateFilter);
        for (const ControlId id : kDateEdits)
            EXPECT_FALSE(looksReadOnly(id)) << static_cast<int>(id);
        Toggle(dialog, ControlId::NoDateFilter);
        for (const ControlId id : kDateEdits)
            EXPECT_TRUE(looksReadOnly(id)) << static_cast<int>(id);
    });
}
#endif

TEST_F(MainDialogTest, EnterStartsARunUnlessTheFocusIsOnAPushButton) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        // There is no log, so each run ends at once with one "Cannot open" message. Counting
        // messages therefore counts runs.
        std::size_t runs = 0;
        for (const ControlId id : {ControlId::Site, ControlId::AllSites, ControlId::FromMonth}) {
            Focus(*dialog.GetControl(id));
            PressKey("Return");
            EXPECT_TRUE(WaitUntil([&] { return m_modals.Messages().size() == runs + 1; }))
                << static_cast<int>(id);
            // Taken from the list rather than incremented, so one missed run does not make the
            // following controls fail too.
            runs = m_modals.Messages().size();
        }
        EXPECT_EQ(m_modals.Messages(),
                  std::vector<wxString>(3, "Cannot open : ftp.log\r\nNo such file or directory"));
        // On "Open..." Enter presses that button: the picker comes up.
        Focus(*dialog.GetControl(ControlId::Open));
        PressKey("Return");
        // Three refused runs plus one picker make four records. The picker is cancelled by the
        // recorder, since m_respond is not set.
        EXPECT_TRUE(WaitUntil([&] { return m_modals.m_records.size() == 4; }));
        EXPECT_TRUE(m_modals.m_records.back().isFilePicker);
        EXPECT_EQ(m_modals.Messages().size(), 3u);
    });
}

// Start is the default push button: Enter from any kind of control runs to
// the end of the log, writes the report and says so.
TEST_F(MainDialogTest, EnterOnAnyKindOfControlRunsToTheReport) {
    m_dir.Write("ftp.log", DataFile("gui.log"));
    CMainDialog dialog;
    RunModal(dialog, [&] {
        const struct {
            const char* kind;
            ControlId id;
        } cases[] = {{"check box", ControlId::AllSites},
                     {"edit", ControlId::Site},
                     {"date edit", ControlId::FromMonth},
                     {"Start", ControlId::Start}};
        for (const auto& on : cases) {
            SCOPED_TRACE(on.kind);
            fs::remove("Results.rpt");
            m_modals.m_records.clear();
            Focus(*dialog.GetControl(on.id));
            PressKey("Return");
            EXPECT_TRUE(WaitUntil([&] { return !m_modals.Messages().empty(); }, 20s));
            EXPECT_EQ(m_modals.Messages(), std::vector<wxString>{"Parsing completed"});
            EXPECT_EQ(WithoutWrittenTime(ReadFile("Results.rpt")),
                      WithoutWrittenTime(DataFile("gui-defaults.rpt")));
        }
    });
}

// Each push button and check box is a group of its own and the edits keep
// the arrow keys for their caret: no arrow key moves the focus, from any tab
// stop, and none changes a check box.
TEST_F(MainDialogTest, ArrowKeysDoNotMoveTheFocus) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        for (const CTemplateControl& control : dialog.GetTemplateControls()) {
            wxWindow& window = *control.window;
            if (!window.CanAcceptFocusFromKeyboard())
                continue;
            SCOPED_TRACE(control.control->id);
            Focus(window);
            for (const char* key : {"Down", "Right", "Up", "Left"}) {
                PressKey(key);
                EXPECT_EQ(wxWindow::FindFocus(), &window) << key;
            }
        }
        EXPECT_TRUE(Check(dialog, ControlId::AllSites).IsChecked());
        EXPECT_FALSE(Check(dialog, ControlId::SaveNames).IsChecked());
        EXPECT_TRUE(Check(dialog, ControlId::NoDateFilter).IsChecked());
    });
}

// After a run started with a click on Start the focus is on Start again, so
// that the next Enter starts the next run instead of pressing Stop.
TEST_F(MainDialogTest, AfterAClickedRunEnterStartsTheNext) {
    m_dir.Write("ftp.log", DataFile("gui.log"));
    CMainDialog dialog;
    RunModal(dialog, [&] {
        Click(*dialog.GetControl(ControlId::Start));
        EXPECT_TRUE(WaitUntil([&] { return m_modals.Messages().size() == 1; }, 20s));
        EXPECT_TRUE(WaitUntil(
            [&] { return wxWindow::FindFocus() == dialog.GetControl(ControlId::Start); }));
        PressKey("Return");
        EXPECT_TRUE(WaitUntil([&] { return m_modals.Messages().size() == 2; }, 20s));
    });
    EXPECT_EQ(m_modals.Messages(), std::vector<wxString>(2, "Parsing completed"));
}

TEST_F(MainDialogTest, PickersOfferTheirFiltersAndKeepThePathOnCancel) {
    CMainDialog dialog;
    std::vector<std::pair<wxString, long>> pickers;
    m_modals.m_respond = [&](wxDialog& picker) {
        auto& files = dynamic_cast<wxFileDialog&>(picker);
        pickers.emplace_back(files.GetWildcard(), files.GetWindowStyle());
        EXPECT_EQ(files.GetFilterIndex(), 0);
        return wxID_CANCEL;
    };
    RunModal(dialog, [&] {
        Click(*dialog.GetControl(ControlId::Open));
        Click(*dialog.GetControl(ControlId::Save));
        EXPECT_TRUE(WaitUntil([&] { return pickers.size() == 2; }));
        EXPECT_EQ(Edit(dialog, ControlId::LogPath).GetValue(), "ftp.log");
        EXPECT_EQ(Edit(dialog, ControlId::ReportPath).GetValue(), "Results.rpt");
    });
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[0].first,
              "FTP Log Files (*.log)|*.log|Text Files (*.txt)|*.txt|All Files (*.*)|*");
    EXPECT_TRUE(pickers[0].second & wxFD_OPEN);
    EXPECT_TRUE(pickers[0].second & wxFD_FILE_MUST_EXIST);
    EXPECT_EQ(pickers[1].first,
              "Report Files (*.rpt)|*.rpt|Text Files (*.txt)|*.txt|All Files (*.*)|*"
              "|Web Pages (*.html)|*.html|JSON Files (*.json)|*.json|CSV Files (*.csv)|*.csv");
    EXPECT_TRUE(pickers[1].second & wxFD_SAVE);
    EXPECT_EQ(dialog.GetLogPath(), "ftp.log");
    EXPECT_EQ(dialog.GetReportPath(), "Results.rpt");
}

TEST_F(MainDialogTest, ReportNameGetsItsExtensionAndIsConfirmed) {
    CMainDialog dialog;
    RunModal(dialog, [&] {
        const std::string chosen = m_dir.Path("monthly.rpt");
        const wxString create =
            ToWx(chosen) + "\nThis file does not exist.\nDo you want to create it?";
        // Refused, then accepted: choosing a name creates nothing either way.
        m_modals.m_yesNoAnswer = wxID_NO;
        EXPECT_FALSE(dialog.TakeReportPath(ToWx(m_dir.Path("monthly"))));
        EXPECT_EQ(dialog.GetReportPath(), "Results.rpt");
        m_modals.m_yesNoAnswer = wxID_YES;
        EXPECT_TRUE(dialog.TakeReportPath(ToWx(m_dir.Path("monthly"))));
        EXPECT_EQ(m_modals.Messages(), (std::vector<wxString>{create, create}));
        EXPECT_FALSE(fs::exists(chosen));
        EXPECT_EQ(dialog.GetReportPath(), chosen);
        EXPECT_EQ(Edit(dialog, ControlId::ReportPath).GetValue(), ToWx(chosen));

        // An existing file, named with its extension: asked whether to replace it.
        m_dir.Write("old.txt", "old");
        m_modals.m_records.clear();
        EXPECT_TRUE(dialog.TakeReportPath(ToWx(m_dir.Path("old.txt"))));
        EXPECT_EQ(m_modals.Messages(), std::vector<wxString>{ToWx(m_dir.Path("old.txt")) +
                                                             " already exists.\nDo you want to "
                                                             "replace it?"});
        EXPECT_EQ(ReadFile(m_dir.Path("old.txt")), "old");
        EXPECT_EQ(dialog.GetReportPath(), m_dir.Path("old.txt"));

        // A folder that does not exist is refused with a message.
        m_modals.m_records.clear();
        EXPECT_FALSE(dialog.TakeReportPath(ToWx(m_dir.Path("missing/report.rpt"))));
        EXPECT_EQ(m_modals.Messages(), std::vector<wxString>{ToWx(m_dir.Path("missing")) +
                                                             "\nThis folder does not exist."});
        EXPECT_EQ(dialog.GetReportPath(), m_dir.Path("old.txt"));
    });
}

// The report's extension chooses its form, as -o does for orvelle-cli; a
// name typed without one gets that of the type chosen in the picker.
TEST_F(MainDialogTest, TheReportsExtensionChoosesItsForm) {
    m_dir.Write("ftp.log", DataFile("gui.log"));
    const struct {
        const char* name;
        const char* extension; // of the type chosen
        const char* file;
        const char* begins;
    } cases[] = {
        {"week.json", "rpt", "week.json", "{\n  \"format_version\": "},
        {"week", "json", "week.json", "{\n  \"format_version\": "},
        {"week.HTML", "rpt", "week.HTML", "<!DOCTYPE html>"},
        {"week", "csv", "week.csv", "site,kb_downloaded,"},
        {"week.rpt", "rpt", "week.rpt", "____"},
        {"week.log.txt", "rpt", "week.log.txt", "____"},
        {"Results.rpt", "rpt", "Results.rpt", "____"},
    };
    CMainDialog dialog;
    RunModal(dialog, [&] {
        m_modals.m_yesNoAnswer = wxID_YES;
        for (const auto& run : cases) {
            SCOPED_TRACE(run.name);
            m_modals.m_records.clear();
            ASSERT_TRUE(dialog.TakeReportPath(ToWx(m_dir.Path(run.name)), run.extension));
            EXPECT_EQ(dialog.GetReportPath(), m_dir.Path(run.file));
            Click(*dialog.GetControl(ControlId::Start));
            EXPECT_TRUE(WaitUntil(
                [&] {
                    const auto messages = m_modals.Messages();
                    return !messages.empty() && messages.back() == "Parsing completed";
                },
                20s));
            EXPECT_EQ(ReadFile(m_dir.Path(run.file)).rfind(run.begins, 0), 0u);
        }
        PressKey("Escape");
        EXPECT_TRUE(WaitUntil([&] { return !dialog.IsModal(); }));
    });
}

// Sets PATH for one test.
class CPathOverride {
public:
    explicit CPathOverride(const std::string& path) {
        // The value is copied, because the pointer from getenv may no longer be valid once setenv
        // has changed the variable.
        if (const char* old = std::getenv("PATH"))
            m_old = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~CPathOverride() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

TEST_F(MainDialogTest, ViewReportStartsTheEditorWithThePathAsOneArgument) {
    // A stand-in editor that notes its arguments.
    fs::create_directory("bin");
    const std::string editor = m_dir.Write("bin/gedit", "#!/bin/sh\n"
                                                        "printf '%s\\n' \"$#\" \"$1\" > args.tmp\n"
                                                        "/bin/mv args.tmp args.txt\n");
    fs::permissions(editor, fs::perms::owner_all);
    const CPathOverride path(m_dir.Path("bin"));
    const std::string report = "my report; touch pwned $(touch pwned2).rpt";
    CMainDialog dialog;
    RunModal(dialog, [&] {
        dialog.SetReportPath(report);
        Click(*dialog.GetControl(ControlId::ViewReport));
        EXPECT_TRUE(WaitUntil([] { return fs::exists("args.txt"); }));
    });
    EXPECT_EQ(ReadFile("args.txt"), "1\n" + report + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    EXPECT_TRUE(m_modals.Messages().empty());
}

TEST_F(MainDialogTest, ViewReportTellsWhenItCannotStartAnything) {
    fs::create_directory("empty");
    const CPathOverride path(m_dir.Path("empty"));
    CMainDialog dialog;
    RunModal(dialog, [&] {
        Click(*dialog.GetControl(ControlId::ViewReport));
        dialog.SetReportPath("");
        Click(*dialog.GetControl(ControlId::ViewReport));
        EXPECT_TRUE(WaitUntil([&] { return m_modals.Messages().size() == 2; }));
    });
    EXPECT_EQ(m_modals.Messages(),
              (std::vector<wxString>{"No text editor could be started for : Results.rpt",
                                     "File not found !!!"}));
    for (const CModalRecord& record : m_modals.m_records)
        EXPECT_EQ(record.caption, ProgramName());
}

// An editor that is found but cannot be started: the message says why, on a
// line of its own.
TEST_F(MainDialogTest, ViewReportTellsWhyAnEditorFoundDidNotStart) {
    fs::create_directory("bin");
    // The file may be executed but is neither a binary nor a script with an interpreter line, so
    // the system refuses to start it with "Exec format error". The search alone would accept it.
    const std::string editor = m_dir.Write("bin/gedit", "no program, no interpreter line\n");
    fs::permissions(editor, fs::perms::owner_all);
    const CPathOverride path(m_dir.Path("bin"));
    CMainDialog dialog;
    RunModal(dialog, [&] {
        Click(*dialog.GetControl(ControlId::ViewReport));
        EXPECT_TRUE(WaitUntil([&] { return m_modals.Messages().size() == 1; }));
    });
    EXPECT_EQ(m_modals.Messages(),
              (std::vector<wxString>{
                  "No text editor could be started for : Results.rpt\r\nExec format error"}));
}

TEST_F(MainDialogTest, ContextMenuOpensTheAboutBox) {
    CMainDialog dialog;
    // Filled while the box exists and checked after the dialog has ended, when its controls are no
    // longer there to ask.
    struct {
        wxString title;
        std::vector<wxString> labels;
        wxSize picture;
        bool okIsDefault = false;
    } about;
    m_modals.m_respond = [&](wxDialog& box) {
        about.title = box.GetTitle();
        // The labels are collected in the order of the children, so the comparison below fixes
        // their order as well as their text.
        for (wxWindow* child : box.GetChildren()) {
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                about.labels.push_back(label->GetLabelText());
            if (auto* picture = dynamic_cast<CFramedPicture*>(child))
                about.picture = picture->GetPicture().GetSize();
        }
        about.okIsDefault = box.GetDefaultItem() != nullptr &&
                            box.GetDefaultItem()->GetId() == wxID_OK &&
                            box.GetDefaultItem()->GetLabel() == "OK";
        return wxID_OK;
    };
    RunModal(dialog, [&] {
        // The menu comes up on a right click on the background; once it is
        // open, the item is chosen with the keyboard.
        COneShot choose([] {
            X11().PressKey("Down");
            X11().PressKey("Return");
        });
        // Skip leaves the event to its other handlers. The keys follow 100 ms later from a timer,
        // which has to fire while the menu is open.
        dialog.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
            event.Skip();
            choose.StartOnce(100);
        });
        const wxPoint background = dialog.ClientToScreen(wxPoint(4, 4));
        // Button 3 is the right button in X. The point 4 pixels in from the corner of the client
        // area has to stay clear of controls, or the click would go to one of them.
        ClickAt(background, 3);
        EXPECT_TRUE(WaitUntil([&] { return !m_modals.m_records.empty(); }));
    });
    EXPECT_EQ(about.title, "About Orvelle");
    EXPECT_EQ(about.labels, (std::vector<wxString>{"Orvelle Version 1.1", ToWx(kAboutNotice)}));
    EXPECT_EQ(about.picture, wxSize(32, 32));
    EXPECT_TRUE(about.okIsDefault);
}

} // namespace

} // namespace orvelle::test
