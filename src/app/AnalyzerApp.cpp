#include "AnalyzerApp.h"

#include "MainDialog.h"
#include "platform/File.h"
#include "Version.h"

#include <cstdio>
#include <cstring>
#include <wx/log.h>

namespace orvelle {

bool CAnalyzerApp::OnInit() {
    // The base class would parse the command line; the program has none.
    // Without a name of its own the application is named after its program
    // file, which captions every message box.
    PrepareFileSignals();
    return true;
}

int CAnalyzerApp::OnRun() {
    // The dialog is the main window and the only window loop: when it ends,
    // so does the program.
    CMainDialog dialog(nullptr);
    SetTopWindow(&dialog);
    dialog.ShowModal();
    SetTopWindow(nullptr);
    return 0;
}

} // namespace orvelle

#ifdef __WXMSW__
wxIMPLEMENT_APP(orvelle::CAnalyzerApp);
#else
wxIMPLEMENT_APP_NO_MAIN(orvelle::CAnalyzerApp);

// The dialog takes no options; --help and --version answer without a window,
// so that they work where no display is, and a display that cannot be opened
// ends the program with a message and status 1 rather than the toolkit's -1.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("orvelle " ORVELLE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::puts("Usage: orvelle\n"
                      "\n"
                      "Opens the dialog that analyses an FTP server log into a per-site traffic\n"
                      "report. orvelle-cli runs the same analysis from the command line.\n"
                      "\n"
                      "      --help     show this help and exit\n"
                      "      --version  show the version and exit");
            return 0;
        }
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
