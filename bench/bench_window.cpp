// Times one run of the desktop program's dialog on a log, in process and under
// a display: the real main dialog, opened as the program opens it, with the
// log and report named as the pickers name them, "Save name of files" checked
// on request, and Start pressed through the button's own handler. The final
// message box is answered at once. Prints the seconds from the press of Start
// to the end of the Start command.
//
//   orvelle-bench-window [--save-names] LOG REPORT
#include "MainDialog.h"
#include "WxText.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

namespace {

using namespace orvelle;
using Clock = std::chrono::steady_clock;

struct CBenchOptions {
    bool saveNames = false;
    std::string logPath;
    std::string reportPath;
};

// Answers every modal box but the main dialog without showing it: questions
// with Yes, messages with OK, anything else with Cancel. Keeps the messages.
class CAnswerer : public wxModalDialogHook {
public:
    CAnswerer() { Register(); }
    ~CAnswerer() override { Unregister(); }

    int Enter(wxDialog* dialog) override {
        if (dynamic_cast<CMainDialog*>(dialog) != nullptr)
            return wxID_NONE;
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (box == nullptr)
            return wxID_CANCEL;
        m_messages.push_back(FromWx(box->GetMessage()));
        return (box->GetMessageDialogStyle() & wxYES_NO) != 0 ? wxID_YES : wxID_OK;
    }
    void Exit(wxDialog*) override {}

    std::vector<std::string> m_messages;
};

// Handles the window's events until it is on screen and they have run out.
bool WaitForScreen(wxDialog& dialog) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!dialog.IsShownOnScreen() || loop->Pending()) {
        if (Clock::now() > deadline)
            return false;
        loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CBenchApp : public wxApp {
public:
    explicit CBenchApp(CBenchOptions options) : m_options(std::move(options)) {}

    bool OnInit() override { return true; } // the arguments were read before

    int OnRun() override {
        // As the program does: the dialog is the top window and runs modally.
        CMainDialog dialog(nullptr);
        SetTopWindow(&dialog);
        CAnswerer answerer;
        int status = 1;
        dialog.CallAfter([&] {
            status = Measure(dialog, answerer);
            dialog.EndModal(wxID_CANCEL);
        });
        dialog.ShowModal();
        SetTopWindow(nullptr);
        return status;
    }

private:
    int Measure(CMainDialog& dialog, CAnswerer& answerer) {
        if (!WaitForScreen(dialog)) {
            std::fputs("orvelle-bench-window: the dialog did not come on screen\n", stderr);
            return 1;
        }
        // What Open... does with the chosen file, and Save As... with the chosen name.
        dialog.SetLogPath(m_options.logPath);
        if (!dialog.TakeReportPath(PathToWx(m_options.reportPath))) {
            std::fputs("orvelle-bench-window: the report name was refused\n", stderr);
            return 1;
        }
        static_cast<wxCheckBox*>(dialog.GetControl(ControlId::SaveNames))
            ->SetValue(m_options.saveNames);
        answerer.m_messages.clear();

        wxWindow* start = dialog.GetControl(ControlId::Start);
        wxCommandEvent click(wxEVT_BUTTON, start->GetId());
        click.SetEventObject(start);
        const auto begin = Clock::now();
        start->GetEventHandler()->ProcessEvent(click);
        const std::chrono::duration<double> seconds = Clock::now() - begin;

        if (dialog.GetHub().GetOutcome() != RunOutcome::Completed ||
            answerer.m_messages != std::vector<std::string>{"Parsing completed"}) {
            std::fputs("orvelle-bench-window: the run did not complete:", stderr);
            for (const std::string& message : answerer.m_messages)
                std::fprintf(stderr, " \"%s\"", message.c_str());
            std::fputs("\n", stderr);
            return 1;
        }
        std::printf("%.6f\n", seconds.count());
        return 0;
    }

    CBenchOptions m_options;
};

constexpr const char* kUsage = "Usage: orvelle-bench-window [--save-names] LOG REPORT\n"
                               "\n"
                               "Runs the desktop program's dialog on LOG (Start pressed once, the "
                               "report\n"
                               "written to REPORT) and prints the seconds the run took.\n"
                               "Needs an X display.\n";

} // namespace

int main(int argc, char** argv) {
    CBenchOptions options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--save-names") {
            options.saveNames = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argument.starts_with("-") && argument != "-") {
            std::fprintf(stderr, "orvelle-bench-window: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            paths.emplace_back(argument);
        }
    }
    if (paths.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    options.logPath = paths[0];
    options.reportPath = paths[1];

    // The toolkit sees the program's name only.
    int toolkitArgc = 1;
    wxApp::SetInstance(new CBenchApp(std::move(options)));
    return wxEntry(toolkitArgc, argv);
}
