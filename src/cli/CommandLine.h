// The options of orvelle-cli.
#pragma once

#include "run/AnalyzerDlg.h"

#include <optional>
#include <string>
#include <vector>

namespace orvelle {

struct CCliOptions {
    std::string reportPath = "-"; // "-": standard output
    std::optional<std::string> site;
    std::optional<std::string> from; // MM/DD/YYYY
    std::optional<std::string> to;
    bool saveNames = false;
    bool quiet = false;
    bool stats = false;
    bool help = false;
    bool version = false;
    ReportFormat format = ReportFormat::Text;
    std::vector<std::string> logPaths; // "-": standard input
};

// Parses the arguments after the program name. On a usage error returns
// nothing and sets `error`.
std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// The month, day and year texts of MM/DD/YYYY, split at "/"; missing parts empty.
struct CDateFields {
    std::string month;
    std::string day;
    std::string year;
};
CDateFields SplitDate(const std::string& value);

extern const char* const kUsage;

} // namespace orvelle
