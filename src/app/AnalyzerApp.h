// The application object: runs the main dialog modally and ends the program
// when the dialog ends. It reads no command line and keeps no settings.
#pragma once

#include <wx/app.h>

namespace orvelle {

class CAnalyzerApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
};

} // namespace orvelle
