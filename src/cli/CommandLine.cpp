#include "cli/CommandLine.h"

#include <algorithm>

namespace orvelle {

const char* const kUsage =
    "Usage: orvelle-cli [-o FILE] [--site ADDRESS] [--from DATE] [--to DATE]\n"
    "                   [--save-names] [--format FORMAT] [--stats] [-q] [-v] LOG...\n"
    "\n"
    "Analyses the FTP server log and writes the traffic report per site. Several LOGs\n"
    "are read as one log, in the order given (rotated logs oldest first); \"-\" reads\n"
    "standard input; gzip-compressed logs are read as they are.\n"
    "\n"
    "  -o, --output FILE   write the report to FILE (default, or \"-\": standard output)\n"
    "      --site ADDRESS  analyse only the site with this local address\n"
    "      --from DATE     count only lines from this day on (MM/DD/YYYY or YYYY-MM-DD)\n"
    "      --to DATE       count only lines up to this day (default: today; needs --from)\n"
    "      --save-names    count the downloads of each file name\n"
    "      --format FORMAT text, json, csv (one row per site), csv-files (one row per\n"
    "                      downloaded file; implies --save-names), csv-days (one row\n"
    "                      per site and day) or html (a web page); by default the\n"
    "                      extension of FILE (.json, .csv, .html), else text\n"
    "      --stats         print a summary of the lines read to standard error\n"
    "  -q, --quiet         no progress display\n"
    "  -v, --verbose       say \"Parsing completed\" and print the summary on success\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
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
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            error = "option " + name + " needs a value";
            return std::nullopt;
        };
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
            if (!(options.site = value()))
                return std::nullopt;
        } else if (name == "--from" || name == "--to") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            if (!ParseDate(*v)) {
                error = "invalid date for " + name + ": " + *v + " (MM/DD/YYYY or YYYY-MM-DD)";
                return std::nullopt;
            }
            (name == "--from" ? options.from : options.to) = *v;
        } else if (name == "--save-names") {
            if (!flag(options.saveNames))
                return std::nullopt;
        } else if (name == "--format") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            options.formatGiven = true;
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
        } else if (name == "-v" || name == "--verbose") {
            if (!flag(options.verbose))
                return std::nullopt;
        } else if (name == "-h" || name == "--help") {
            if (!flag(options.help))
                return std::nullopt;
        } else if (name == "-V" || name == "--version") {
            if (!flag(options.version))
                return std::nullopt;
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    if (options.help || options.version)
        return options;
    if (operands.empty()) {
        error = "no log file given";
        return std::nullopt;
    }
    if (std::count(operands.begin(), operands.end(), "-") > 1) {
        error = "standard input can be read only once";
        return std::nullopt;
    }
    if (options.to && !options.from) {
        error = "option --to needs --from (the first day of the range)";
        return std::nullopt;
    }
    if (!options.formatGiven && options.reportPath != "-")
        options.format = FormatForPath(options.reportPath).value_or(ReportFormat::Text);
    if (options.format == ReportFormat::CsvFiles)
        options.saveNames = true;
    options.logPaths = std::move(operands);
    return options;
}

CDateFields SplitDate(const std::string& value) {
    CDateFields fields;
    const auto first = value.find('/');
    fields.month = value.substr(0, first);
    if (first == std::string::npos)
        return fields;
    const auto second = value.find('/', first + 1);
    fields.day = value.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    if (second != std::string::npos)
        fields.year = value.substr(second + 1);
    return fields;
}

namespace {

// The digits at the front of `text`, from `least` to `most` of them, taken
// off it; nothing when there are fewer or more.
std::optional<std::string> TakeDigits(std::string_view& text, std::size_t least, std::size_t most) {
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9')
        ++count;
    if (count < least || count > most)
        return std::nullopt;
    std::string digits(text.substr(0, count));
    text.remove_prefix(count);
    return digits;
}

// Takes `separator` off the front of `text`.
bool TakeSeparator(std::string_view& text, char separator) {
    if (text.empty() || text.front() != separator)
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::optional<CDateFields> ParseDate(std::string_view value) {
    CDateFields fields;
    std::string_view rest = value;
    std::optional<std::string> first = TakeDigits(rest, 1, 4);
    if (!first)
        return std::nullopt;
    std::optional<std::string> second, third;
    if (first->size() == 4) { // YYYY-MM-DD
        if (TakeSeparator(rest, '-') && (second = TakeDigits(rest, 1, 2)) &&
            TakeSeparator(rest, '-') && (third = TakeDigits(rest, 1, 2)) && rest.empty())
            return CDateFields{*second, *third, *first};
    } else if (first->size() <= 2) { // MM/DD/YYYY
        if (TakeSeparator(rest, '/') && (second = TakeDigits(rest, 1, 2)) &&
            TakeSeparator(rest, '/') && (third = TakeDigits(rest, 4, 4)) && rest.empty())
            return CDateFields{*first, *second, *third};
    }
    return std::nullopt;
}

} // namespace orvelle
