#include "AnalyzerApp.h"

#include "MainDialog.h"
#include "platform/File.h"
#include "Version.h"
#include "WxText.h"

#include <cstdio>
#include <wx/log.h>

namespace orvelle {

CAppArguments ParseAppArguments(const std::vector<std::string>& args) {
    CAppArguments parsed;
    bool endOfOptions = false;
    for (const std::string& arg : args) {
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && arg == "--help") {
            parsed.help = true;
        } else if (!endOfOptions && arg == "--version") {
            parsed.version = true;
        } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
            parsed.error = "unknown option " + arg;
            return parsed;
        } else if (parsed.logPath) {
            parsed.error = "one log at a time";
            return parsed;
        } else {
            parsed.logPath = arg;
        }
    }
    return parsed;
}

bool CAnalyzerApp::OnInit() {
    // The base class would parse the command line; the program's one
    // argument is the log. Without a name of its own the application is
    // named after its program file, which captions every message box.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(PathFromWx(argv[i]));
    const CAppArguments parsed = ParseAppArguments(args);
    if (parsed.error.empty())
        m_logPath = parsed.logPath;
    PrepareFileSignals();
    return true;
}

int CAnalyzerApp::OnRun() {
    // The dialog is the main window and the only window loop: when it ends,
    // so does the program.
    CMainDialog dialog(nullptr);
    SetTopWindow(&dialog);
    if (m_logPath) {
        // Once the dialog has shown its defaults: the log named instead.
        dialog.CallAfter([&dialog, path = *m_logPath] { dialog.SetLogPath(path); });
    }
    dialog.ShowModal();
    SetTopWindow(nullptr);
    return 0;
}

} // namespace orvelle

#ifdef __WXMSW__
wxIMPLEMENT_APP(orvelle::CAnalyzerApp);
#else
wxIMPLEMENT_APP_NO_MAIN(orvelle::CAnalyzerApp);

// --help, --version and usage errors answer without a window, so that they
// work where no display is, and a display that cannot be opened ends the
// program with a message and status 1 rather than the toolkit's -1.
int main(int argc, char** argv) {
    const orvelle::CAppArguments parsed =
        orvelle::ParseAppArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "orvelle: %s\nTry 'orvelle --help'.\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.help) {
        std::puts("Usage: orvelle [LOG]\n"
                  "\n"
                  "Opens the dialog that analyses an FTP server log into a per-site traffic\n"
                  "report, with LOG as its \"FTP File\" (default: ftp.log in the current\n"
                  "folder). orvelle-cli runs the same analysis from the command line.\n"
                  "\n"
                  "      --help     show this help and exit\n"
                  "      --version  show the version and exit");
        return 0;
    }
    if (parsed.version) {
        std::puts("orvelle " ORVELLE_VERSION);
        return 0;
    }
    // The toolkit's own complaint would come with a time stamp: this one instead.
    wxLog::EnableLogging(false);
    const bool started = wxEntryStart(argc, argv);
    wxLog::EnableLogging(true);
    if (!started) {
        std::fputs("orvelle: no display could be opened\n", stderr);
        return 1;
    }
    int status = 1;
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return status;
}
#endif
