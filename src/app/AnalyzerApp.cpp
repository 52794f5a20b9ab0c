#include "AnalyzerApp.h"

#include "MainDialog.h"
#include "platform/File.h"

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

wxIMPLEMENT_APP(orvelle::CAnalyzerApp);
