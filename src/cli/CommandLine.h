// The options of orvelle-cli.
#pragma once

#include "run/AnalyzerDlg.h"

#include <ctime>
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
    std::string statePath;  // --state; empty: none
    bool follow = false;    // --follow
    int interval = 10;      // seconds between the reports of --follow
    bool merge = false;     // logPaths name saved states to report together
    bool lineFeeds = false; // LF alone at the ends of the text and CSV reports' lines
    bool help = false;
    bool version = false;
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;          // by --format, rather than by the report's name
    std::vector<std::string> logPaths; // "-": standard input
};

// Parses the arguments after the program name, as getopt_long would: short
// options bundled (-qv) and with their values attached (-oFILE), long ones
// as --name=value or --name value and by any unambiguous beginning of their
// names, options and operands in any order, "--" ending the options. With
// no log named, standard input is read unless `inputIsTerminal`. On a usage
// error returns nothing and sets `error`.
std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error, bool inputIsTerminal = true);

// The text of --help, made from the same table as the parsing.
std::string Usage();

// The date written MM/DD/YYYY or YYYY-MM-DD (months and days of one or two
// digits, years of four); nothing for any other text. Whether the values are
// in range is the date window's question.
std::optional<CDate> ParseDate(std::string_view value);

// The date window's rule applied to --from and --to, with the stricter check
// of the command line on top: a day that its month does not have is refused
// rather than rolled over. Nothing when the dates are accepted (or not
// given), else the message, which names the option and its value and gives
// the bounds in the form in which the date was typed. `now` stands for today.
std::optional<std::string> CheckDates(const CCliOptions& options, std::time_t now);

// The settings of a run from the options, whose dates CheckDates accepted;
// `now` stands for today, where the date window ends without --to, and
// `readerThreads`, when given, replaces the count that suits the processors.
CRunSettings RunSettingsOf(const CCliOptions& options, std::time_t now,
                           std::optional<unsigned> readerThreads = std::nullopt);

} // namespace orvelle
