/*
 * Turns the program's arguments into a CCliOptions, or into an error text and no result.
 * ParseCommandLine walks the arguments once, filling the options and collecting everything else as
 * log names; checks that concern several arguments wait until the walk is over, so the order of
 * options does not matter. Dates are stored as typed; SplitDate only cuts one at its slashes and
 * judges nothing.
 */
#include "cli/CommandLine.h"

#include <algorithm>

namespace orvelle {

const char* const kUsage =
    "Usage: orvelle-cli [-o FILE] [--site ADDRESS] [--from MM/DD/YYYY] [--to MM/DD/YYYY]\n"
    "                   [--save-names] [--format FORMAT] [--stats] [-q] LOG...\n"
    "\n"
    "Analyses the FTP server log and writes the traffic report per site. Several LOGs\n"
    "are read as one log, in the order given (rotated logs oldest first); \"-\" reads\n"
    "standard input; gzip-compressed logs are read as they are.\n"
    "\n"
    "  -o, --output FILE   write the report to FILE (default, or \"-\": standard output)\n"
    "      --site ADDRESS  analyse only the site with this local address\n"
    "      --from DATE     count only lines from this day on (MM/DD/YYYY)\n"
    "      --to DATE       count only lines up to this day (default: today)\n"
    "      --save-names    count the downloads of each file name\n"
    "      --format FORMAT text (default), json, csv (one row per site), csv-files\n"
    "                      (one row per downloaded file; implies --save-names),\n"
    "                      csv-days (one row per site and day) or html (a web page)\n"
    "      --stats         print a summary of the lines read to standard error\n"
    "  -q, --quiet         no progress display and no completion message\n"
    "      --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Exit status: 0 report written, 1 dates refused, a file could not be read or\n"
    "written, or the report file is a log, 2 usage error, 130 stopped by Ctrl-C\n"
    "(an old report is then kept as it was).\n";

std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    CCliOptions options;
    std::vector<std::string> operands;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are operands, and so is everything after "--": "--
        // -x.log" names the log "-x.log".
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        // --name=value or --name value (and -o value).
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Splits at the first "=" only, so a value may itself contain one: "--output=a=b" gives
        // "a=b". Arguments with a single dash are not split.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Moves i past the argument it takes, so that the loop does not parse it again; call it
        // once per option. The next argument is taken even if it starts with a dash, which is what
        // lets "-o -" mean standard output.
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            error = "option " + name + " needs a value";
            return std::nullopt;
        };
        // Refuses "--stats=yes" rather than ignoring the value.
        const auto flag = [&](bool& target) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        if (name == "-o" || name == "--output") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            options.reportPath = *v;
        } else if (name == "--site") {
            // Stores the value and tests whether there was one. An empty value, as in "--site=",
            // still counts as given. When an option is repeated, the last one wins.
            if (!(options.site = value()))
                return std::nullopt;
        } else if (name == "--from") {
            if (!(options.from = value()))
                return std::nullopt;
        } else if (name == "--to") {
            if (!(options.to = value()))
                return std::nullopt;
        } else if (name == "--save-names") {
            if (!flag(options.saveNames))
                return std::nullopt;
        } else if (name == "--format") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            if (*v == "text") {
                options.format = ReportFormat::Text;
            } else if (*v == "json") {
                options.format = ReportFormat::Json;
            } else if (*v == "csv") {
                options.format = ReportFormat::Csv;
            } else if (*v == "csv-files") {
                options.format = ReportFormat::CsvFiles;
            } else if (*v == "csv-days") {
                options.format = ReportFormat::CsvDays;
            } else if (*v == "html") {
                options.format = ReportFormat::Html;
            } else {
                error = "unknown format " + *v + " (text, json, csv, csv-files, csv-days or html)";
                return std::nullopt;
            }
        } else if (name == "--stats") {
            if (!flag(options.stats))
                return std::nullopt;
        } else if (name == "-q" || name == "--quiet") {
            if (!flag(options.quiet))
                return std::nullopt;
        } else if (name == "-h" || name == "--help") {
            if (!flag(options.help))
                return std::nullopt;
        } else if (name == "--version") {
            if (!flag(options.version))
                return std::nullopt;
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // Comes before the checks on the logs, so that "--help" works alone. A wrong option anywhere
    // on the line has already returned an error, and logPaths stays empty here.
    if (options.help || options.version)
        return options;
    if (operands.empty()) {
        error = "no log file given";
        return std::nullopt;
    }
    // A second read of standard input would find it already used up.
    if (std::count(operands.begin(), operands.end(), "-") > 1) {
        error = "standard input can be read only once";
        return std::nullopt;
    }
    // Done after the loop, so it holds wherever --format stood on the line.
    if (options.format == ReportFormat::CsvFiles)
        options.saveNames = true;
    options.logPaths = std::move(operands);
    return options;
}

CDateFields SplitDate(const std::string& value) {
    CDateFields fields;
    const auto first = value.find('/');
    // "03/15/2024" has its slashes at 2 and 5, giving "03", "15" and "2024". Without a slash, npos
    // as the length makes the whole text the month.
    fields.month = value.substr(0, first);
    if (first == std::string::npos)
        return fields;
    const auto second = value.find('/', first + 1);
    // With no second slash the day takes the rest of the text. Otherwise its length is the
    // distance between the slashes less one, here 5 - 2 - 1 = 2.
    fields.day = value.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    if (second != std::string::npos)
        fields.year = value.substr(second + 1);
    return fields;
}

} // namespace orvelle
