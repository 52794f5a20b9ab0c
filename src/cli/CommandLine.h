// The options of orvelle-cli.
#pragma once

#include "run/AnalyzerDlg.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

struct CCliOptions {
    std::string reportPath = "-"; // "-": standard output
    std::optional<std::string> site;
    std::optional<std::string> from; // MM/DD/YYYY or YYYY-MM-DD
    std::optional<std::string> to;
    bool saveNames = false;
    bool quiet = false;   // no progress display
    bool verbose = false; // "Parsing completed" and the summary on success
    bool stats = false;
    bool help = false;
    bool version = false;
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;          // by --format, rather than by the report's name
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

// The fields of a date written MM/DD/YYYY or YYYY-MM-DD (months and days of
// one or two digits, years of four); nothing for any other text. Whether the
// values are in range is the date window's question.
std::optional<CDateFields> ParseDate(std::string_view value);

extern const char* const kUsage;

} // namespace orvelle
