// orvelle-cli: the analysis of the desktop program, driven from the command line.
#include "cli/CliWindow.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

using namespace orvelle;

namespace {

int ExitStatus(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed:
        return 0;
    case RunOutcome::Stopped:
        return 130;
    default:
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "orvelle-cli: %s\nTry 'orvelle-cli --help'.\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::puts("orvelle-cli 1.1");
        return 0;
    }

    CCliWindow window(*options, !options->quiet && isatty(2));
    CAnalyzerDlg dialog(window);
    window.Attach(dialog);
    dialog.m_logPath = options->logPath;
    if (options->reportPath == "-") {
        dialog.m_reportToStandardOutput = true;
        dialog.m_reportPath = "standard output";
    } else {
        dialog.m_reportPath = options->reportPath;
    }
    CCliWindow::InstallInterruptHandler();
    dialog.RunAnalysis();
    return ExitStatus(dialog.GetOutcome());
}
