/*
 * Turns the arguments of the command line into options, and these into the settings of a run. One
 * table of options drives the search by name, the reading of values and the help text, and a
 * second table does the same for the report formats. ParseCommandLine applies the options one by
 * one while it sets the operands aside, then checks what depends on the whole line. CheckDates and
 * RunSettingsOf work on the parsed options together with the current time, and both get the date
 * window from CheckedDates. ParseCommandLine fails by returning nothing and setting its error
 * text, whereas CheckDates returns the message itself, and nothing when the dates are fine.
 */
#include "cli/CommandLine.h"

#include "platform/Text.h"
#include "run/DateWindow.h"

#include <algorithm>
#include <charconv>

namespace orvelle {

namespace {

// What Apply does with an option. All switches share Flag, since their row in kOptions says which
// member to set; a new switch needs a row and no new case, while an option with a value needs its
// own enumerator and a case in Apply.
enum class OptionId {
    Flag, // sets its member of the options
    Output,
    Site,
    From,
    To,
    Format,
    State,
    Interval,
};

// Every option: what parses it, what --help says of it, and what errors name.
struct COption {
    char shortName;         // 0: none
    std::string_view name;  // the long name, without "--"
    std::string_view value; // the value's name; empty: the option takes none
    std::string_view help;  // "\n" continues on the next line of the help
    OptionId id;
    bool CCliOptions::*flag = nullptr; // what a Flag sets
};

// The rows appear in the help in this order. An empty value name makes the parser refuse
// "--name=value" and keeps it from taking the next argument, so it must agree with what Apply
// expects for the id.
constexpr COption kOptions[] = {
    {'o', "output", "FILE", "write the report to FILE (default, or \"-\": standard\noutput)",
     OptionId::Output},
    {0, "site", "ADDRESS", "analyse only the site with this local address", OptionId::Site},
    {0, "from", "DATE", "count only lines from this day on (MM/DD/YYYY or\nYYYY-MM-DD)",
     OptionId::From},
    {0, "to", "DATE", "count only lines up to this day (default: today; needs\n--from)",
     OptionId::To},
    {0, "save-names", "", "count the downloads of each file name", OptionId::Flag,
     &CCliOptions::saveNames},
    {0, "format", "FORMAT", "", OptionId::Format}, // its help comes from kFormats
    {0, "lf", "", "end the lines of the text and CSV reports with LF\nalone instead of CR LF",
     OptionId::Flag, &CCliOptions::lineFeeds},
    {0, "state", "FILE",
     "go on from the counts saved in FILE, when it exists,\n"
     "reading only what the logs gained since, and save\n"
     "them there at the end",
     OptionId::State},
    {0, "follow", "",
     "keep running: count what the logs append, rewrite\n"
     "the report every --interval seconds and once more\n"
     "on Ctrl-C or SIGTERM (needs -o FILE)",
     OptionId::Flag, &CCliOptions::follow},
    {0, "interval", "SECONDS", "how often --follow rewrites the report (default 10)",
     OptionId::Interval},
    {0, "merge", "",
     "write the report of the saved states named in place\n"
     "of the logs, added up (several servers, or months)",
     OptionId::Flag, &CCliOptions::merge},
    {0, "stats", "", "print a summary of the lines read to standard error", OptionId::Flag,
     &CCliOptions::stats},
    {'q', "quiet", "", "no progress display", OptionId::Flag, &CCliOptions::quiet},
    {'v', "verbose", "", "say \"Parsing completed\" and print the summary on\nsuccess",
     OptionId::Flag, &CCliOptions::verbose},
    {'h', "help", "", "show this help and exit", OptionId::Flag, &CCliOptions::help},
    {'V', "version", "", "show the version and exit", OptionId::Flag, &CCliOptions::version},
};

// Every report format by its name, with what --help says of it besides.
struct CFormatName {
    std::string_view name;
    ReportFormat format;
    std::string_view note; // empty: none
};

// The names must be in lower case, because FormatNamed lowers what was typed and then compares
// exactly. The order is that of the list in the help and in the error for an unknown format.
constexpr CFormatName kFormats[] = {
    {"text", ReportFormat::Text, ""},
    {"json", ReportFormat::Json, ""},
    {"csv", ReportFormat::Csv, "one row per site"},
    {"csv-files", ReportFormat::CsvFiles, "one row per downloaded file; implies --save-names"},
    {"csv-days", ReportFormat::CsvDays, "one row per site and day"},
    {"csv-hours", ReportFormat::CsvHours, "one row per site, weekday and hour"},
    {"html", ReportFormat::Html, "a web page"},
};

// Where the help of an option begins on its line, and how wide it may be.
constexpr std::size_t kHelpColumn = 24;
// With the 24 columns before it, a full line of help is 79 characters wide.
constexpr std::size_t kHelpWidth = 55;

// The names of the formats as a list in words: "text, json ... or html",
// each with its note in parentheses when `notes`.
std::string FormatList(bool notes) {
    std::string list;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        const CFormatName& entry = kFormats[i];
        if (i > 0)
            list.append(i + 1 == std::size(kFormats) ? " or " : ", ");
        list.append(entry.name);
        if (notes && !entry.note.empty())
            list.append(" (").append(entry.note).append(")");
    }
    return list;
}

// The help of --format, its lines broken between words at kHelpWidth.
std::string FormatHelp() {
    // The format names come from the table, so a new row in kFormats shows up in the help without
    // a change here.
    const std::string text =
        FormatList(true) + "; by default the extension of FILE (.json, .csv, .html), else text";
    std::string help;
    std::size_t lineStart = 0;
    for (std::size_t start = 0; start < text.size();) {
        // The last word has no blank after it: find then gives npos, which min turns into the end
        // of the text.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (start > 0) {
            // The 1 is the blank before the word. The first line reaches 54 characters with
            // "csv-files (one row"; "per" would make it 54 + 1 + 3 = 58, over 55, so it starts the
            // next line. A word wider than the limit would still be written whole, on a line of
            // its own.
            const bool fits = help.size() - lineStart + 1 + (end - start) <= kHelpWidth;
            help.push_back(fits ? ' ' : '\n');
            if (!fits)
                lineStart = help.size();
        }
        help.append(text, start, end - start);
        start = end + 1;
    }
    return help;
}

constexpr std::string_view kUsageHead =
    "Usage: orvelle-cli [OPTION]... [LOG]...\n"
    "\n"
    "Analyses the FTP server log and writes the traffic report per site. Several LOGs\n"
    "are read as one log, in the order given (rotated logs oldest first); \"-\", or no\n"
    "LOG when standard input is not a terminal, reads standard input. Logs compressed\n"
#ifdef ORVELLE_NO_BZIP2_XZ_ZSTD
    "with gzip are read as they are.\n"
#else
    "with gzip, bzip2, xz or zstd are read as they are.\n"
#endif
    "\n";

constexpr std::string_view kUsageTail =
    "\n"
    "Exit status: 0 report written, 1 dates refused, no line of the log has the\n"
    "layout of the server's log, a file could not be read or written, or the report\n"
    "file is a log, 2 usage error, 130 stopped by Ctrl-C (an old report is then kept\n"
    "as it was).\n";

// The option of a long name or of an unambiguous beginning of one; nothing
// after setting `error`.
const COption* FindLong(std::string_view name, std::string& error) {
    // Beginnings are counted over the whole table before one is accepted: "--int" finds just
    // --interval, while "--stat" fits two rows and fails with "(--state, --stats)" in the message.
    // Adding an option can therefore make a shortened name ambiguous that worked before.
    const COption* found = nullptr;
    std::string candidates;
    int matches = 0;
    for (const COption& option : kOptions) {
        // An exact name wins at once, so an option stays reachable even if its name is also the
        // beginning of another one.
        if (option.name == name)
            return &option;
        // An empty name, as in "--=x", would be a beginning of every option; it is left to fail as
        // unknown.
        if (!name.empty() && option.name.substr(0, name.size()) == name) {
            found = &option;
            ++matches;
            candidates.append(candidates.empty() ? "" : ", ").append("--").append(option.name);
        }
    }
    if (matches == 1)
        return found;
    error = matches == 0 ? "unknown option --" + std::string(name)
                         : "option --" + std::string(name) + " is ambiguous (" + candidates + ")";
    return nullptr;
}

// Sets no error text, unlike FindLong; the caller words the message.
const COption* FindShort(char name) {
    for (const COption& option : kOptions)
        if (option.shortName != 0 && option.shortName == name)
            return &option;
    return nullptr;
}

// Format names are taken in any case, as the extensions of -o are.
std::optional<ReportFormat> FormatNamed(std::string_view given) {
    std::string name;
    for (const char c : given)
        name.push_back(LowerAscii(c));
    for (const CFormatName& entry : kFormats)
        if (entry.name == name)
            return entry.format;
    return std::nullopt;
}

// Applies one option with its value (empty for a flag); false after setting
// `error`. `shown` is the option as errors name it.
bool Apply(CCliOptions& options, const COption& option, const std::string& value,
           const std::string& shown, std::string& error) {
    // Options are plain assignments, so when one with a value is repeated, the last one counts.
    switch (option.id) {
    case OptionId::Flag:
        // The pointer to member must not be null here: each row with the id Flag has to name its
        // member.
        options.*option.flag = true;
        break;
    case OptionId::Output:
        options.reportPath = value;
        break;
    case OptionId::Site:
        options.site = value;
        break;
    case OptionId::From:
    case OptionId::To:
        // This checks the form alone: 02/31/2024 passes here and is refused by CheckDates. The
        // text is stored as typed, so that later messages can quote it.
        if (!ParseDate(value)) {
            error = "invalid date for " + shown + ": " + value + " (MM/DD/YYYY or YYYY-MM-DD)";
            return false;
        }
        (option.id == OptionId::From ? options.from : options.to) = value;
        break;
    case OptionId::Format:
        if (const auto format = FormatNamed(value)) {
            options.format = *format;
            // Remembered apart from the format itself, so that "--format text -o a.json" keeps
            // text instead of following the extension.
            options.formatGiven = true;
            break;
        }
        error = "unknown format " + value + " (" + FormatList(false) + ")";
        return false;
    case OptionId::State:
        options.statePath = value;
        break;
    case OptionId::Interval: {
        int seconds = 0;
        const auto [end, failed] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars stops at the first character that is no digit, so "10s" parses as 10 and is
        // refused because the end was not reached. An empty value and one too large for an int
        // come back as errors; "-5" parses, and fails the lower bound.
        if (failed != std::errc() || end != value.data() + value.size() || seconds < 1 ||
            seconds > 86400) {
            error = "invalid number of seconds for " + shown + ": " + value + " (1 to 86400)";
            return false;
        }
        options.interval = seconds;
        break;
    }
    }
    return true;
}

} // namespace

std::string Usage() {
    std::string text(kUsageHead);
    for (const COption& option : kOptions) {
        std::string left = "  ";
        left.append(option.shortName ? std::string{'-', option.shortName, ','} : "   ");
        left.append(" --").append(option.name);
        if (!option.value.empty())
            left.append("=").append(option.value);
        // At least one blank parts the two columns. "-o, --output=FILE" with its indent is 19 wide
        // and gets 5 blanks; "--interval=SECONDS" fills all 24 and gets the single one.
        left.append(left.size() < kHelpColumn ? kHelpColumn - left.size() : 1, ' ');
        text.append(left);
        const std::string help =
            option.id == OptionId::Format ? FormatHelp() : std::string(option.help);
        // The line breaks inside a help text carry no indent of their own; the blanks after each
        // one bring the next line under the help column.
        for (const char c : help) {
            text.push_back(c);
            if (c == '\n')
                text.append(kHelpColumn, ' ');
        }
        text.push_back('\n');
    }
    text.append(kUsageTail);
    return text;
}

// Parses in two stages: the loop handles each argument by itself, and the checks after it see the
// complete set, so the order of options on the line does not matter to them. An error in any
// argument ends the parsing, even when --help came before it.
std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error, bool inputIsTerminal) {
    CCliOptions options;
    std::vector<std::string> operands;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are operands. After this test the argument has at least
        // two characters and begins with "-", which the look at arg[1] below relies on.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (arg[1] == '-') {
            // --name, --name=value, --name value.
            const std::size_t eq = arg.find('=');
            // Without "=", eq is npos and the length eq - 2 is still huge; substr cuts it to the
            // rest of the argument.
            const COption* option = FindLong(std::string_view(arg).substr(2, eq - 2), error);
            if (!option)
                return std::nullopt;
            // Errors name the option in full, even where a shortened name was typed.
            const std::string shown = "--" + std::string(option->name);
            std::string value;
            if (option->value.empty()) {
                if (eq != std::string::npos) {
                    error = "option " + shown + " takes no value";
                    return std::nullopt;
                }
            } else if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, which lets "--output -" work;
                // it also means that "--output --quiet" names a file "--quiet". Advancing i keeps
                // the value from being read again as an operand.
                value = args[++i];
            } else {
                error = "option " + shown + " needs a value";
                return std::nullopt;
            }
            if (!Apply(options, *option, value, shown, error))
                return std::nullopt;
            continue;
        }
        // -qv, -oFILE, -o FILE, -qoFILE.
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const COption* option = FindShort(arg[j]);
            // The braces make a string of these two characters; parentheses would select the
            // constructor for a count and a character.
            const std::string shown{'-', arg[j]};
            if (!option) {
                error = "unknown option " + shown;
                return std::nullopt;
            }
            std::string value;
            const bool takesValue = !option->value.empty();
            if (takesValue) {
                if (j + 1 < arg.size()) {
                    // The rest of the argument is the value as it stands, so "-o=FILE" gives
                    // "=FILE". In "-qoFILE" the q is applied first, then o takes "FILE".
                    value = arg.substr(j + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    error = "option " + shown + " needs a value";
                    return std::nullopt;
                }
            }
            if (!Apply(options, *option, value, shown, error))
                return std::nullopt;
            // The value used up the rest of this argument or the whole next one, so no letters are
            // left to read as options.
            if (takesValue)
                break;
        }
    }
    // Help and version need no log and no consistent options, so they return before the checks
    // below; logPaths is not filled in then.
    if (options.help || options.version)
        return options;
    if (options.follow && (options.merge || options.reportPath == "-")) {
        error = "--follow rewrites a report file: it needs -o FILE, and no --merge";
        return std::nullopt;
    }
    // This comes before the default operand is added: a merge without operands must fail here and
    // not fall back to standard input.
    if (options.merge) {
        if (operands.empty() || std::count(operands.begin(), operands.end(), "-") > 0) {
            error = "--merge needs the state files to merge";
            return std::nullopt;
        }
        if (!options.statePath.empty() || options.site || options.from || options.to) {
            error = "--merge takes its settings from the states; --state, --site, --from and "
                    "--to do not go with it";
            return std::nullopt;
        }
    }
    if (operands.empty()) {
        // As a filter: a log from a pipe or a file, never from the keyboard
        // unless asked for with "-".
        if (inputIsTerminal) {
            error = "no log file given";
            return std::nullopt;
        }
        operands.push_back("-");
    }
    // "-" means standard input even after "--", since the operands no longer tell on which side of
    // it they stood.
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
    // Must follow the choice by extension above, so that the format turns on the file names
    // however it was chosen.
    if (options.format == ReportFormat::CsvFiles)
        options.saveNames = true;
    options.logPaths = std::move(operands);
    return options;
}

namespace {

// The digits at the front of `text`, from `least` to `most` of them, taken
// off it; nothing when there are fewer or more.
std::optional<std::string> TakeDigits(std::string_view& text, std::size_t least, std::size_t most) {
    // The digits are counted in full before the limits apply: "12345" with at most 4 is refused,
    // not cut to "1234". On failure `text` is left untouched.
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

// The length of the first number decides the form: four digits are a year, one or two a month, and
// three fit neither. "2024-3-5" and "3/5/2024" both give year 2024, month 3, day 5. Anything left
// over after the third number refuses the date. Months and days are not checked against the
// calendar here.
std::optional<CDate> ParseDate(std::string_view value) {
    std::string_view rest = value;
    std::optional<std::string> first = TakeDigits(rest, 1, 4);
    if (!first)
        return std::nullopt;
    std::optional<std::string> second, third;
    if (first->size() == 4) { // YYYY-MM-DD
        if (TakeSeparator(rest, '-') && (second = TakeDigits(rest, 1, 2)) &&
            TakeSeparator(rest, '-') && (third = TakeDigits(rest, 1, 2)) && rest.empty())
            return CDate{AtoI(*first), AtoI(*second), AtoI(*third)};
    } else if (first->size() <= 2) { // MM/DD/YYYY
        if (TakeSeparator(rest, '/') && (second = TakeDigits(rest, 1, 2)) &&
            TakeSeparator(rest, '/') && (third = TakeDigits(rest, 4, 4)) && rest.empty())
            return CDate{AtoI(*third), AtoI(*first), AtoI(*second)};
    }
    return std::nullopt;
}

namespace {

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// The month must be 1 to 12, as it indexes the table. By the leap rule 2000 has a February of 29
// days and 2100 one of 28.
int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// One date option as typed, with its date.
struct CTypedDate {
    std::string option; // "--from"
    std::string text;
    CDate date;
    bool iso = false; // typed YYYY-MM-DD

    // The first and last dates allowed, in the form of this one.
    std::string Bounds() const {
        return iso ? "1980-01-01 to 2037-12-31" : "01/01/1980 to 12/31/2037";
    }
    std::string Shown() const { return option + " " + text; }
};

std::optional<CTypedDate> Typed(const char* option, const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const auto parsed = ParseDate(*text);
    if (!parsed)
        return std::nullopt;
    // A date that parsed holds nothing but digits and its separators, so a "-" in it is proof of
    // the ISO form.
    return CTypedDate{option, *text, *parsed, text->find('-') != std::string::npos};
}

// The date window of --from and --to as the date window's rule leaves it,
// and what the rule found; nothing without --from.
struct CCheckedDates {
    std::optional<CTypedDate> from;
    std::optional<CTypedDate> to;
    CDateRange range;
    DateFault fault = DateFault::None;
};

// Dates that do not parse count as not given; ParseCommandLine has refused them earlier. A missing
// --to leaves the end of the range at its default for CheckDateWindow to deal with.
std::optional<CCheckedDates> CheckedDates(const CCliOptions& options, std::time_t now) {
    CCheckedDates dates{Typed("--from", options.from), Typed("--to", options.to), {}, {}};
    if (!dates.from)
        return std::nullopt;
    dates.range.from = dates.from->date;
    if (dates.to)
        dates.range.to = dates.to->date;
    dates.fault = CheckDateWindow(dates.range, now);
    return dates;
}

} // namespace

// The order of the checks decides which message the user sees: dates out of bounds first, then
// days that do not exist, and the empty range last, so that a mistyped day is named as such and
// not as a bad range.
std::optional<std::string> CheckDates(const CCliOptions& options, std::time_t now) {
    const auto checked = CheckedDates(options, now);
    if (!checked)
        return std::nullopt; // no date window
    const auto& [from, to, range, fault] = *checked;
    const auto outOfRange = [](const CTypedDate& date) {
        return "date out of range for " + date.option + ": " + date.text + " (" + date.Bounds() +
               ")";
    };
    if (fault == DateFault::FromOutOfBounds)
        return outOfRange(*from);
    if (fault == DateFault::ToOutOfBounds)
        return outOfRange(*to);
    // The date window rolls a day past its month's end over into the next
    // month; typed on the command line, such a day is a mistake.
    for (const auto* typed : {&*from, to ? &*to : nullptr}) {
        if (!typed)
            continue;
        const CDate& date = typed->date;
        // For 02/29/2023 the day 29 exceeds 28, and the message ends in "(February 2023 has 28
        // days)". The month is used as an index here, so this has to stay behind the returns for
        // dates out of bounds.
        if (date.day > DaysInMonth(date.year, date.month))
            return "no such day for " + typed->option + ": " + typed->text + " (" +
                   kMonthNames[date.month - 1] + " " + std::to_string(date.year) + " has " +
                   std::to_string(DaysInMonth(date.year, date.month)) + " days)";
    }
    if (fault == DateFault::EmptyRange)
        return "invalid date range: " + from->Shown() + " is not before " +
               (to ? to->Shown() : "today, where the range ends without --to");
    return std::nullopt;
}

CRunSettings RunSettingsOf(const CCliOptions& options, std::time_t now,
                           std::optional<unsigned> readerThreads) {
    CRunSettings settings;
    settings.allSites = !options.site;
    settings.siteText = options.site.value_or("");
    settings.saveNames = options.saveNames;
    // The fault is not looked at here, just the range is copied; dates are refused by CheckDates,
    // which therefore belongs before this call.
    if (const auto checked = CheckedDates(options, now))
        settings.dates = checked->range;
    settings.logPaths = options.logPaths;
    if (options.reportPath == "-") {
        // The path becomes a name in words for this case, so the flag has to tell it from a file
        // that is really called that.
        settings.reportToStandardOutput = true;
        settings.reportPath = "standard output";
    } else {
        settings.reportPath = options.reportPath;
    }
    settings.format = options.format;
    settings.lineFeeds = options.lineFeeds;
    settings.refuseOtherLogs = true;
    settings.statePath = options.statePath;
    // A run that follows its logs keeps its state in memory when it keeps
    // none in a file, and its page reloads itself as often as it is written.
    settings.stateInMemory = options.follow && options.statePath.empty();
    // The interval has a value even without --follow; 0 keeps it out of the settings of a single
    // run.
    settings.refreshSeconds = options.follow ? options.interval : 0;
    settings.readerThreads = readerThreads;
    return settings;
}

} // namespace orvelle
