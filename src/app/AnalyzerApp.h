// The application object: runs the main dialog modally and ends the program
// when the dialog ends. It keeps no settings; its one argument is the log
// that the dialog's "FTP File" starts with.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <wx/app.h>

namespace orvelle {

// What the command line of the dialog asks for: `orvelle [--] [LOG]`.
struct CAppArguments {
    bool help = false;
    bool version = false;
    std::optional<std::string> logPath;
    std::string error; // a usage error, when not empty
};
CAppArguments ParseAppArguments(const std::vector<std::string>& args);

class CAnalyzerApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;

private:
    std::optional<std::string> m_logPath; // the argument, when given
};

} // namespace orvelle
