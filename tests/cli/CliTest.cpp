/*
 * Checks the command-line program at two levels. In process, argument lists go through
 * ParseCommandLine, CheckDates and RunSettingsOf, and the window class is asked for its progress
 * and message texts; after that the built program is run through a shell or on a pseudo-terminal,
 * and its exit status, output streams and report file are compared with literal text, stored files
 * or a second run. RunCli and Shell start in the test data's folder, so a bare small.log is found
 * there, while what a test writes goes to its own CTempDir. Reports carry the time of writing, so
 * comparisons of whole reports go through WithoutWrittenTime first. SIGINT's handler and the
 * environment belong to the whole process, so the tests that change them put them back.
 */
#include "cli/CliWindow.h"
#include "support/Lines.h"
#include "support/TempDir.h"
#include "support/WrittenTime.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

namespace orvelle {
namespace {

using namespace test;

// Goes between single quotes into shell commands and in front of file names, so the path itself
// must contain no single quote.
const std::string kData = ORVELLE_TEST_DATA;

TEST(CommandLineTest, OptionsAndUsageErrors) {
    std::string error;
    // Mixes both ways to give a value, after "=" and as the next argument, and puts a flag between
    // options that take values.
    const auto full = ParseCommandLine({"-o", "r.rpt", "--site=10.0.0.1", "--from", "7/8/1997",
                                        "--to", "7/9/1997", "--save-names", "-q", "ftp.log"},
                                       error);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->reportPath, "r.rpt");
    EXPECT_EQ(full->site, "10.0.0.1");
    EXPECT_EQ(full->from, "7/8/1997");
    EXPECT_EQ(full->to, "7/9/1997");
    EXPECT_TRUE(full->saveNames && full->quiet);
    EXPECT_EQ(full->logPaths, std::vector<std::string>{"ftp.log"});

    const auto plain = ParseCommandLine({"--", "-odd name.log"}, error);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->logPaths, std::vector<std::string>{"-odd name.log"});
    // Without -o the options hold "-". RunSettingsOf turns that into reportToStandardOutput and
    // the name "standard output", as the test of the run settings expects.
    EXPECT_EQ(plain->reportPath, "-");
    EXPECT_FALSE(plain->site || plain->from || plain->to);

    // In order: no log, standard input named twice (its bytes can be read just once), an unknown
    // option, an option at the end without its value, a flag given a value, and an unknown format.
    // The empty list is refused because the call leaves out the third argument; with false there,
    // a list without a log means standard input.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"-", "-"},
        {"--bogus", "a.log"},
        {"a.log", "-o"},
        {"--quiet=yes", "a.log"},
        {"--format", "xml", "a.log"},
    };
    for (const auto& args : refused) {
        // Emptied before each call, so that a message left by the refusal before cannot satisfy
        // the check for a message.
        error.clear();
        EXPECT_FALSE(ParseCommandLine(args, error));
        EXPECT_FALSE(error.empty());
    }
    // Help needs no log, although the empty command line above is refused for want of one.
    EXPECT_TRUE(ParseCommandLine({"--help"}, error)->help);
    const auto several = ParseCommandLine({"--format=csv-files", "old.log", "-", "new.gz"}, error);
    ASSERT_TRUE(several);
    // The logs keep the order in which they were given, with "-" allowed once among the files. The
    // parentheses around the vector are needed: the macro would take the commas inside the braces
    // for its own.
    EXPECT_EQ(several->logPaths, (std::vector<std::string>{"old.log", "-", "new.gz"}));
    EXPECT_EQ(several->format, ReportFormat::CsvFiles);
    EXPECT_TRUE(several->saveNames); // the file rows need the names
}

// What getopt_long users type gives the options of the plain spelling.
TEST(CommandLineTest, GetoptSpellingsMeanThePlainOnes) {
    // The reference: each option as a word of its own with its value as the next word. The
    // spellings below must give the same fields.
    const std::vector<std::string> plain = {"-o",       "r.rpt",  "-q",       "-v",   "--site",
                                            "10.0.0.1", "--from", "7/8/1997", "a.log"};
    // In "-qvor.rpt" the letters q and v are flags, and o takes the rest, "r.rpt", as its value.
    // "--si" is enough for --site because no other option begins so, and options may follow the
    // log. In the last list -o comes twice and the later value, r.rpt, replaces x.rpt.
    const std::vector<std::vector<std::string>> spellings = {
        {"-or.rpt", "-qv", "--site=10.0.0.1", "--from=7/8/1997", "a.log"},
        {"-qvor.rpt", "--si", "10.0.0.1", "--fr=7/8/1997", "a.log"},
        {"a.log", "-vq", "-o", "r.rpt", "--site", "10.0.0.1", "--from", "7/8/1997"},
        {"--output=r.rpt", "--quiet", "--verb", "--site=10.0.0.1", "--from", "7/8/1997", "--",
         "a.log"},
        {"-o", "x.rpt", "-qvo", "r.rpt", "--site", "10.0.0.1", "--from=7/8/1997", "a.log"},
    };
    std::string error;
    const auto want = ParseCommandLine(plain, error);
    ASSERT_TRUE(want) << error;
    for (const auto& args : spellings) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto got = ParseCommandLine(args, error);
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(got->reportPath, want->reportPath);
        EXPECT_EQ(got->site, want->site);
        EXPECT_EQ(got->from, want->from);
        EXPECT_EQ(got->quiet, want->quiet);
        EXPECT_EQ(got->verbose, want->verbose);
        EXPECT_EQ(got->logPaths, want->logPaths);
    }
    // After "--" everything is a log; no log and no terminal: standard input.
    const auto operands = ParseCommandLine({"-q", "--", "-v", "--lf"}, error);
    ASSERT_TRUE(operands);
    // Both words look like options but stay names of logs, so the flags that they would otherwise
    // set must be off.
    EXPECT_EQ(operands->logPaths, (std::vector<std::string>{"-v", "--lf"}));
    EXPECT_FALSE(operands->verbose || operands->lineFeeds);
    const auto piped = ParseCommandLine({"--lf"}, error, false);
    ASSERT_TRUE(piped) << error;
    EXPECT_EQ(piped->logPaths, std::vector<std::string>{"-"});
    EXPECT_TRUE(piped->lineFeeds);

    // The texts are compared whole. An abbreviation is resolved before its value is looked at, so
    // --qu=1 is reported as --quiet and --fr as --from. "--s" begins four options and is
    // ambiguous, while "--quiets" is longer than any name it resembles and is unknown.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"-qx", "a.log"}, "unknown option -x"},
        {{"-q", "-o"}, "option -o needs a value"},
        {{"a.log", "--output"}, "option --output needs a value"},
        {{"--s", "a.log"}, "option --s is ambiguous (--site, --save-names, --state, --stats)"},
        {{"--f=x", "a.log"}, "option --f is ambiguous (--from, --format, --follow)"},
        {{"--interval", "0", "--follow", "-o", "r", "a.log"},
         "invalid number of seconds for --interval: 0 (1 to 86400)"},
        {{"--follow", "a.log"},
         "--follow rewrites a report file: it needs -o FILE, and no --merge"},
        {{"--merge"}, "--merge needs the state files to merge"},
        {{"--merge", "--site", "10.0.0.1", "a.state"},
         "--merge takes its settings from the states; --state, --site, --from and --to do not go "
         "with it"},
        {{"--qu=1", "a.log"}, "option --quiet takes no value"},
        {{"--quiets", "a.log"}, "unknown option --quiets"},
        {{"--fr", "1997/07/08", "a.log"},
         "invalid date for --from: 1997/07/08 (MM/DD/YYYY or YYYY-MM-DD)"},
        {{"-q"}, "no log file given"},
    };
    // The message need not be emptied between the cases: each expects a different text, so one
    // left over from the case before would not match.
    for (const auto& c : refused) {
        EXPECT_FALSE(ParseCommandLine(c.args, error)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error);
    }
}

// Every option of the table is in the help, with its value's name.
TEST(CommandLineTest, TheHelpListsEveryOption) {
    const std::string usage = Usage();
    // The newline put in front of each text lets it match at the start of a line alone. The blanks
    // pad the option to 24 columns, which also holds the descriptions to one column.
    for (const char* line :
         {"  -o, --output=FILE     write", "      --site=ADDRESS    ", "      --from=DATE       ",
          "      --to=DATE         ", "      --save-names      ", "      --format=FORMAT   ",
          "      --lf              ", "      --stats           ", "  -q, --quiet           ",
          "  -v, --verbose         ", "  -h, --help            ", "  -V, --version         "})
        EXPECT_NE(usage.find(std::string("\n") + line), std::string::npos) << line;
    // The formats' help, made from their table, broken between words.
    EXPECT_NE(
        usage.find("      --format=FORMAT   text, json, csv (one row per site), csv-files (one "
                   "row\n"
                   "                        per downloaded file; implies --save-names), "
                   "csv-days\n"
                   "                        (one row per site and day), csv-hours (one row per\n"
                   "                        site, weekday and hour) or html (a web page); by\n"
                   "                        default the extension of FILE (.json, .csv, "
                   ".html),\n"
                   "                        else text\n"),
        std::string::npos)
        << usage;
    // The width leaves out the newline, so a line may fill exactly 80 columns.
    for (const std::string_view text : {std::string_view(usage)})
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != text.npos;
             start = end + 1)
            EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

TEST(CommandLineTest, FormatsByName) {
    // Of these formats csv-files alone turns saveNames on, since its rows are the downloaded
    // files.
    const struct {
        const char* name;
        ReportFormat format;
        bool saveNames; // implied
    } cases[] = {
        {"text", ReportFormat::Text, false},
        {"json", ReportFormat::Json, false},
        {"csv", ReportFormat::Csv, false},
        {"csv-files", ReportFormat::CsvFiles, true},
        {"csv-days", ReportFormat::CsvDays, false},
        {"html", ReportFormat::Html, false},
        {"csv-hours", ReportFormat::CsvHours, false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = ParseCommandLine({"--format", c.name, "ftp.log"}, error);
        ASSERT_TRUE(options) << c.name;
        EXPECT_EQ(options->format, c.format) << c.name;
        EXPECT_EQ(options->saveNames, c.saveNames) << c.name;
    }
    // In any case, as the extensions of -o.
    for (const char* name : {"HTML", "Json", "CSV-Days"}) {
        std::string error;
        EXPECT_TRUE(ParseCommandLine({"--format", name, "ftp.log"}, error)) << name;
    }
    std::string error;
    // "htm" is an extension that selects HTML when it ends the name given to -o, but it is no name
    // of a format.
    EXPECT_FALSE(ParseCommandLine({"--format", "HTM", "ftp.log"}, error));
    EXPECT_EQ(error,
              "unknown format HTM (text, json, csv, csv-files, csv-days, csv-hours or html)");
}

TEST(CommandLineTest, DatesInEitherFormAndNothingElse) {
    // ParseDate judges the form alone: month/day/year or year-month-day, one or two digits for
    // month and day, four for the year, and nothing before or after. So 13/32/2038 gives a date,
    // which CheckDates can refuse later, while 1997/07/08 and 07-08-1997 fail because each
    // separator belongs to one order of the fields.
    const struct {
        const char* value;
        std::optional<CDate> date; // nothing: a usage error
    } cases[] = {
        {"07/08/1997", CDate{1997, 7, 8}},
        {"7/8/1997", CDate{1997, 7, 8}},
        {"1997-07-08", CDate{1997, 7, 8}},
        {"1997-7-8", CDate{1997, 7, 8}},
        {"00/00/0000", CDate{0, 0, 0}}, // the date window refuses it, not the parser
        {"13/32/2038", CDate{2038, 13, 32}},
        {"07/08/1997x", {}},
        {"+7/08/1997", {}},
        {"-7/08/1997", {}},
        {" 7/08/1997", {}},
        {"7/08/1997/1", {}},
        {"7/8", {}},
        {"07/08/97", {}},
        {"07/08/19970", {}},
        {"123/08/1997", {}},
        {"1997/07/08", {}},
        {"07-08-1997", {}},
        {"1997-07-08T00", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseDate(c.value), c.date);
        std::string error;
        const auto options = ParseCommandLine({"--from", c.value, "a.log"}, error);
        // A case without a date must fail in both places: ParseDate returns nothing, and the
        // command line is refused with the value quoted as it was typed.
        if (!c.date) {
            EXPECT_FALSE(options);
            EXPECT_EQ(error, "invalid date for --from: " + std::string(c.value) +
                                 " (MM/DD/YYYY or YYYY-MM-DD)");
            continue;
        }
        ASSERT_TRUE(options) << error;
        // The run's date window starts on that date.
        const CRunSettings settings = RunSettingsOf(*options, 0);
        // The 0 passed above is the present time, from which a range without --to takes its end;
        // the check below looks at the start alone. CheckDates is not called, so even 13/32/2038
        // reaches the settings unchanged.
        ASSERT_TRUE(settings.dates);
        EXPECT_EQ(settings.dates->from, *c.date);
    }
    std::string error;
    // The first date is good, so the message has to name the option whose value is wrong, not
    // merely the first date option.
    EXPECT_FALSE(ParseCommandLine({"--from=1997-07-08", "--to", "07/09/1997x", "a.log"}, error));
    EXPECT_EQ(error, "invalid date for --to: 07/09/1997x (MM/DD/YYYY or YYYY-MM-DD)");
    EXPECT_FALSE(ParseCommandLine({"--to", "07/09/1997", "a.log"}, error));
    EXPECT_EQ(error, "option --to needs --from (the first day of the range)");
}

// Every setting of a run comes from its option, once: a run goes by these
// alone.
TEST(CommandLineTest, TheRunSettingsAreTheOptions) {
    // The fields of the settings, to compare them whole.
    const auto fields = [](const CRunSettings& s) {
        // Just the members listed here are compared. A new member of CRunSettings has to be added,
        // or a wrong value in it goes unnoticed by this test.
        return std::tuple(s.allSites, s.siteText, s.saveNames, s.dates, s.logPaths, s.logName,
                          s.reportPath, s.reportToStandardOutput, s.format, s.lineFeeds,
                          s.refreshSeconds, s.refuseOtherLogs, s.statePath, s.stateInMemory,
                          s.readerThreads);
    };
    // The time is 13:05:09 UTC on that day. It is passed in rather than read from the clock, so
    // that a range without --to has a fixed end.
    constexpr std::time_t kNow = 1797858309; // 21 December 2026
    // Builds the settings expected from "a.log" with no options, then lets `set` change them. Each
    // case therefore states just its differences from the plain run; refuseOtherLogs, for one,
    // stays on in all of them.
    const auto settings = [](auto set) {
        CRunSettings s;
        s.logPaths = {"a.log"};
        s.reportToStandardOutput = true;
        s.reportPath = "standard output";
        s.refuseOtherLogs = true;
        set(s);
        return s;
    };
    const struct {
        std::vector<std::string> args;
        // Handed to RunSettingsOf as its third argument. Nothing and 0 are different requests:
        // nothing leaves the member at its default, 0 sets it to 0.
        std::optional<unsigned> readerThreads;
        CRunSettings expected;
    } cases[] = {
        {{"a.log"}, {}, settings([](CRunSettings&) {})},
        {{"--site", "10.0.0.1", "--save-names", "--from", "1997-07-08", "-o", "r.json", "a.log",
          "b.log"},
         {},
         settings([](CRunSettings& s) {
             // Giving a site turns allSites off as well as setting the text; the two members have
             // to change together.
             s.allSites = false;
             s.siteText = "10.0.0.1";
             s.saveNames = true;
             s.dates = CDateRange{{1997, 7, 8}, {2026, 12, 21}}; // up to today
             s.logPaths = {"a.log", "b.log"};
             s.reportToStandardOutput = false;
             s.reportPath = "r.json";
             s.format = ReportFormat::Json;
         })},
        {{"--from", "07/08/1997", "--to", "7/10/1997", "--lf", "--format", "csv-files", "--state",
          "s", "a.log"},
         2u,
         settings([](CRunSettings& s) {
             s.saveNames = true; // of csv-files
             s.dates = CDateRange{{1997, 7, 8}, {1997, 7, 10}};
             s.format = ReportFormat::CsvFiles;
             s.lineFeeds = true;
             s.statePath = "s";
             s.readerThreads = 2;
         })},
        // A run that follows its logs keeps its state, in memory without a
        // file, and its page reloads itself as often as it is written.
        {{"--follow", "--interval", "5", "-o", "r.html", "a.log"},
         0u,
         settings([](CRunSettings& s) {
             // A report file replaces both parts of the default, the flag for standard output and
             // the name shown for it.
             s.reportToStandardOutput = false;
             s.reportPath = "r.html";
             s.format = ReportFormat::Html;
             s.refreshSeconds = 5;
             s.stateInMemory = true;
             s.readerThreads = 0;
         })},
        {{"--follow", "--state", "s", "-o", "r", "a.log"}, {}, settings([](CRunSettings& s) {
             s.reportToStandardOutput = false;
             s.reportPath = "r";
             // Without --interval the refresh is 10 seconds. The state goes to the file named by
             // --state, so stateInMemory keeps its default here, unlike in the case above.
             s.refreshSeconds = 10;
             s.statePath = "s";
         })},
    };
    for (const auto& c : cases) {
        // Joins the arguments for the trace, which is what identifies a failing case: the
        // comparison below is a plain truth value and does not tell which member differs.
        std::string shown;
        for (const std::string& arg : c.args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        std::string error;
        const auto options = ParseCommandLine(c.args, error);
        ASSERT_TRUE(options) << error;
        // No value means that the dates are acceptable. A case without dates must pass this check
        // too.
        EXPECT_EQ(CheckDates(*options, kNow), std::nullopt);
        EXPECT_TRUE(fields(RunSettingsOf(*options, kNow, c.readerThreads)) == fields(c.expected));
    }
}

TEST(CommandLineTest, TheFormatFollowsTheReportNameUnlessGiven) {
    // A --format wins on either side of -o. Without one, the extension of the report's name
    // decides in any letter case, and an extension that is not known, or none, gives text.
    const struct {
        std::vector<std::string> args;
        ReportFormat format;
    } cases[] = {
        {{"-o", "week.json"}, ReportFormat::Json},
        {{"-o", "week.csv"}, ReportFormat::Csv},
        {{"-o", "week.html"}, ReportFormat::Html},
        {{"-o", "week.htm"}, ReportFormat::Html},
        {{"-o", "week.html", "--format", "csv-days"}, ReportFormat::CsvDays},
        {{"--output=WEEK.CSV"}, ReportFormat::Csv},
        {{"-o", "week.rpt"}, ReportFormat::Text},
        {{"-o", "week"}, ReportFormat::Text},
        {{"-o", ".json"}, ReportFormat::Text},         // a hidden file without extension
        {{"-o", "out.json/week"}, ReportFormat::Text}, // the folder's name does not count
        {{"-o", "week.json", "--format", "text"}, ReportFormat::Text},
        {{"--format", "csv-files", "-o", "week.json"}, ReportFormat::CsvFiles},
        {{"--format", "json"}, ReportFormat::Json},
        {{}, ReportFormat::Text},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The log goes last, after complete options; without it each of these lists would be
        // refused.
        args.push_back("a.log");
        std::string error;
        const auto options = ParseCommandLine(args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->format, c.format) << ::testing::PrintToString(c.args);
    }
    std::string error;
    // Like help, the version is accepted with no log named.
    EXPECT_TRUE(ParseCommandLine({"-V"}, error)->version);
    EXPECT_TRUE(ParseCommandLine({"-h"}, error)->help);
    const auto verbose = ParseCommandLine({"-v", "a.log"}, error);
    ASSERT_TRUE(verbose);
    EXPECT_TRUE(verbose->verbose);
    EXPECT_FALSE(verbose->quiet);
    EXPECT_FALSE(ParseCommandLine({"--verbose=1", "a.log"}, error));
}

TEST(CliWindowTest, TheProgressTextTellsLinesSpeedAndTimeLeft) {
    // Speeds are in millions of bytes. 50 of 200 MB in 2 seconds is 25 MB/s, and the other 150 MB
    // take 6 seconds more, shown as 0:06. 1 of 1000 MB in 4 seconds is 0.25 MB/s, which leaves 999
    // / 0.25 = 3996 seconds, or 1:06:36. With no bytes read the speed is 0.00 and there is nothing
    // to divide by, so no time is given.
    const struct {
        std::uint64_t lines, bytes, total;
        double seconds;
        const char* text;
    } cases[] = {
        {1, 0, 0, 0.0, "Reading: 1 line"},
        {1234567, 0, 0, 3.0, "Reading: 1234567 lines"},             // standard input: size unknown
        {100, 50'000'000, 200'000'000, 0.01, "Reading: 100 lines"}, // too early to tell
        {100, 50'000'000, 200'000'000, 2.0, "Reading: 100 lines, 25.00 MB/s, 0:06 left"},
        {9, 1'000'000, 1'000'000'000, 4.0, "Reading: 9 lines, 0.25 MB/s, 1:06:36 left"},
        {9, 0, 1'000'000, 1.0, "Reading: 9 lines, 0.00 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCliWindow::ProgressText(c.lines, c.bytes, c.total, c.seconds), c.text);
    // A false first argument rules the display out whatever TERM says. An unset TERM, passed as
    // null, still redraws one line; "dumb" gets separate lines instead.
    EXPECT_EQ(CCliWindow::StyleFor(false, "xterm"), CCliWindow::ProgressStyle::None);
    EXPECT_EQ(CCliWindow::StyleFor(true, "xterm"), CCliWindow::ProgressStyle::Redraw);
    EXPECT_EQ(CCliWindow::StyleFor(true, nullptr), CCliWindow::ProgressStyle::Redraw);
    EXPECT_EQ(CCliWindow::StyleFor(true, "dumb"), CCliWindow::ProgressStyle::Lines);
}

// Every control character of a message is written as an escape, whatever
// its form; the rest of the text, and a line end, stay as they are.
TEST(CliWindowTest, MessagesEscapeEveryControlCharacter) {
    // Gives two upper-case digits, 0x1B as "1B". The value must be below 256, as the high half is
    // used directly as an index into the 16 digits.
    const auto hex = [](unsigned value) {
        const char digits[] = "0123456789ABCDEF";
        return std::string{digits[value >> 4], digits[value & 15]};
    };
    // "a", the bytes, "b".
    const auto around = [](std::initializer_list<unsigned> bytes) {
        std::string text = "a";
        for (const unsigned byte : bytes)
            text.push_back(static_cast<char>(byte));
        text.push_back('b');
        return text;
    };
    // Newline and tab are left out because they pass unchanged. A carriage return on its own is in
    // the range and becomes \x0D, whereas one in front of a newline is dropped, as the table below
    // shows.
    for (unsigned c = 0; c < 0x20; ++c) {
        if (c != '\n' && c != '\t') {
            EXPECT_EQ(TerminalText(around({c})), "a\\x" + hex(c) + "b") << c;
        }
    }
    for (unsigned c = 0x80; c < 0xA0; ++c) {
        // C1 as UTF-8, and as a Latin-1 byte, which reads as the same character.
        EXPECT_EQ(TerminalText(around({0xC2, c})), "a\\u00" + hex(c) + "b") << c;
        EXPECT_EQ(TerminalText(around({c})), "a\\u00" + hex(c) + "b") << c;
    }
    // The first text is written as two literals because a hex escape takes all the hex digits that
    // follow, and "b" is one. The no-break space, 0xC2 0xA0, lies just past the control characters
    // and must stay as it is.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"a\x7F"
         "b",
         "a\\x7Fb"},
        {"\x1B]0;title\x07\x1B[2J", "\\x1B]0;title\\x07\\x1B[2J"},
        {"fields\r\n (01/01/1980)", "fields\n (01/01/1980)"},
        {"caf\xC3\xA9 \xC2\xA0 ~ \xE2\x80\x94", "caf\xC3\xA9 \xC2\xA0 ~ \xE2\x80\x94"},
        {"caf\xE9 \xC2", "caf\xE9 \xC2"}, // not UTF-8: Latin-1
        {"a\tb", "a\tb"},
        {"C:\\logs\\x.log", "C:\\logs\\x.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalText(c.text), c.shown) << c.text;
}

TEST(CliWindowTest, CtrlCStopsAfterTheCurrentLine) {
    CTempDir dir;
    CCliOptions options;
    // Three lines, so that stopping after the first can be told from reading to the end.
    options.logPaths = {dir.Write("ftp.log", CrLf({"[1] one", "[1] two", "[1] three"}))};
    options.reportPath = dir.Path("r.rpt");
    CCliWindow window(options, false);
    CAnalyzerDlg dlg(window);
    // The dialog was given the window when it was built; the window can be given the dialog only
    // now that both exist.
    window.Attach(dlg);
    CCliWindow::InstallInterruptHandler();
    // The handler has to be in place by now, since SIGINT's default action would end the test
    // program. raise returns after the handler has run, so the interruption is already recorded
    // when the analysis starts.
    std::raise(SIGINT);
    ASSERT_TRUE(CCliWindow::WasInterrupted());
    dlg.RunAnalysis(RunSettingsOf(options, 0));
    EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Stopped);
    // The request was there before the first line, yet that line is still taken whole; the run
    // stops between lines, not inside one.
    EXPECT_EQ(dlg.m_lastLine.m_text, "[1] one");
    EXPECT_FALSE(std::filesystem::exists(options.reportPath));
    // Gives SIGINT its default action back, so that Ctrl-C ends the test program again during the
    // later tests.
    std::signal(SIGINT, SIG_DFL);
}

// How one run ended: its exit status, or -1 when the shell that ran it did not exit normally, and
// the full text of both output streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs orvelle-cli with `args` (already quoted for the shell) and `input` as
// standard input.
Result RunCli(const CTempDir& dir, const std::string& args,
              const std::string& input = "/dev/null") {
    // The two names are the same for each run in a folder, so a new run overwrites them. Results
    // stay valid because they hold the contents, not the paths.
    const std::string out = dir.Path("stdout"), err = dir.Path("stderr");
    // The shell changes folder before it opens the redirections, so the paths of `out`, `err` and
    // `input` must be absolute. The && keeps the program from running in another folder if the
    // change fails.
    const std::string command = "cd '" + kData + "' && '" + std::string(ORVELLE_CLI) + "' " + args +
                                " >'" + out + "' 2>'" + err + "' <'" + input + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

TEST(CliProgramTest, ExitStatusAndMessages) {
    CTempDir dir;
    const std::string log = "'" + kData + "/small.log'";
    // Status 2 marks a mistake in the command line and comes with the hint to --help; 1 marks a
    // run that could not read or write and has no hint. /dev/full can be opened but fails each
    // write for want of space, which separates "Cannot write" from "Cannot Create".
    const struct {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"--frob " + log, 2, "orvelle-cli: unknown option --frob\nTry 'orvelle-cli --help'.\n"},
        {"'" + dir.Path("missing.log") + "'", 1,
         "orvelle-cli: Cannot open : " + dir.Path("missing.log") + ": No such file or directory\n"},
        {"'" + dir.Root().string() + "'", 1,
         "orvelle-cli: Cannot open : " + dir.Root().string() + ": Is a directory\n"},
        {"--to 07/09/1997 " + log, 2,
         "orvelle-cli: option --to needs --from (the first day of the range)\n"
         "Try 'orvelle-cli --help'.\n"},
        // A To date without its year is no "today": the form is refused.
        {"--from 07/08/1997 --to 07/31 " + log, 2,
         "orvelle-cli: invalid date for --to: 07/31 (MM/DD/YYYY or YYYY-MM-DD)\n"
         "Try 'orvelle-cli --help'.\n"},
        {"-o '" + dir.Path("no/dir/r.rpt") + "' " + log, 1,
         "orvelle-cli: Cannot Create : " + dir.Path("no/dir/r.rpt") +
             ": No such file or directory\n"},
        {"-o '" + dir.Root().string() + "' " + log, 1,
         "orvelle-cli: Cannot Create : " + dir.Root().string() + ": Is a directory\n"},
        {"-o /dev/full " + log, 1,
         "orvelle-cli: Cannot write : /dev/full: No space left on device\n"},
        // Success is silent.
        {"-o '" + dir.Path("r.rpt") + "' " + log, 0, ""},
        {"-q -o '" + dir.Path("r.rpt") + "' " + log, 0, ""},
    };
    for (const auto& c : cases) {
        const Result result = RunCli(dir, c.args);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_EQ(result.err, c.err) << c.args;
    }
}

// Dates that the date window refuses, and days that their month lacks, are
// refused with the option, the value and the bounds in the form typed.
TEST(CliProgramTest, DatesAreRefusedWithTheOptionAndTheBoundsAsTyped) {
    CTempDir dir;
    // These command lines parse, so the status is 1 and there is no hint to --help. The bounds
    // follow the form of the refused value, not of the other date. Day 32 is out of range for any
    // month, while February 30 passes that test and fails on the month's length: 29 days in 2000,
    // which 400 divides, and 28 in 1997. Equal dates are refused because the start must come
    // before the end.
    const struct {
        std::string dates;
        int status;
        std::string err;
    } cases[] = {
        {"--from 13/01/1997", 1,
         "date out of range for --from: 13/01/1997 (01/01/1980 to 12/31/2037)"},
        {"--from 1997-13-01", 1,
         "date out of range for --from: 1997-13-01 (1980-01-01 to 2037-12-31)"},
        {"--from 00/00/0000", 1,
         "date out of range for --from: 00/00/0000 (01/01/1980 to 12/31/2037)"},
        {"--from 1979-12-31 --to 1997-07-09", 1,
         "date out of range for --from: 1979-12-31 (1980-01-01 to 2037-12-31)"},
        {"--from 07/08/1997 --to 2038-01-01", 1,
         "date out of range for --to: 2038-01-01 (1980-01-01 to 2037-12-31)"},
        {"--from 07/08/1997 --to 07/32/1997", 1,
         "date out of range for --to: 07/32/1997 (01/01/1980 to 12/31/2037)"},
        {"--from 1997-02-30", 1, "no such day for --from: 1997-02-30 (February 1997 has 28 days)"},
        {"--from 1997-07-01 --to 04/31/1999", 1,
         "no such day for --to: 04/31/1999 (April 1999 has 30 days)"},
        {"--from 2000-02-30", 1, "no such day for --from: 2000-02-30 (February 2000 has 29 days)"},
        {"--from 07/09/1997 --to 07/09/1997", 1,
         "invalid date range: --from 07/09/1997 is not before --to 07/09/1997"},
        {"--from 1997-07-10 --to 07/09/1997", 1,
         "invalid date range: --from 1997-07-10 is not before --to 07/09/1997"},
        {"--from 2037-12-31", 1,
         "invalid date range: --from 2037-12-31 is not before today, where the range ends "
         "without --to"},
        // Leap days that exist, and the bounds themselves.
        {"--from 1996-02-29 --to 2000-02-29", 0, ""},
        {"--from 01/01/1980 --to 12/31/2037", 0, ""},
        {"--from=1997-07-08 --to=07/09/1997", 0, ""},
    };
    for (const auto& c : cases) {
        const Result result =
            RunCli(dir, "-q -o '" + dir.Path("r.rpt") + "' " + c.dates + " small.log");
        EXPECT_EQ(result.status, c.status) << c.dates;
        // The table leaves out the program's name and the newline, which are added here; an empty
        // entry means that nothing at all may be written.
        EXPECT_EQ(result.err, c.err.empty() ? "" : "orvelle-cli: " + c.err + "\n") << c.dates;
    }
}

TEST(CliProgramTest, ReportToStandardOutputEqualsTheFile) {
    CTempDir dir;
    const std::string log = "small.log";
    // Names are saved in both runs because the stored report compared at the end, small-names.rpt,
    // contains them.
    const Result toFile = RunCli(dir, "-q --save-names -o '" + dir.Path("r.rpt") + "' " + log);
    ASSERT_EQ(toFile.status, 0);
    const std::string file = ReadFile(dir.Path("r.rpt"));
    const Result toStdout = RunCli(dir, "-q --save-names " + log);
    ASSERT_EQ(toStdout.status, 0);
    EXPECT_EQ(WithoutWrittenTime(toStdout.out), WithoutWrittenTime(file));
    // The same as the dialog's report over the same log.
    EXPECT_EQ(WithoutWrittenTime(file), WithoutWrittenTime(ReadFile(kData + "/small-names.rpt")));
}

// The Windows programs are held to the same files.
TEST(CliProgramTest, StructuredReportsEqualTheExpectedFiles) {
    CTempDir dir;
    // The expected files lie in the test data's folder. The JSON one was made with names, so its
    // arguments ask for them; csv-files needs no such option, as it implies it.
    const struct {
        std::string args;
        std::string expected;
    } cases[] = {
        {"--format json --save-names", "small-names.json"},
        {"--format csv", "small.csv"},
        {"--format csv-files", "small-files.csv"},
    };
    for (const auto& c : cases) {
        const Result result = RunCli(dir, "-q " + c.args + " small.log");
        EXPECT_EQ(result.status, 0) << c.args;
        EXPECT_EQ(WithoutWrittenTime(result.out),
                  WithoutWrittenTime(ReadFile(kData + "/" + c.expected)))
            << c.args;
    }
}

// The reader threads asked for in the environment: a count the program can
// start gives the same report; anything else is ignored with a warning
// rather than ending the program.
TEST(CliProgramTest, ReaderThreadsFromTheEnvironment) {
    CTempDir dir;
    const std::string expected = WithoutWrittenTime(ReadFile(kData + "/small-names.rpt"));
    const std::string warning =
        "orvelle-cli: warning: ORVELLE_READER_THREADS must be a whole number from 0 to 64; "
        "ignored\n";
    // 64 and 65 stand on either side of the upper bound and -1 is below the lower one. The whole
    // value must be a number: a blank in front or a letter behind is enough to have it ignored.
    const struct {
        const char* value;
        std::string err;
    } cases[] = {
        {"0", ""},       {"3", ""},       {"64", ""},      {"65", warning},
        {"-1", warning}, {"2x", warning}, {" 2", warning}, {"100000", warning},
    };
    for (const auto& c : cases) {
        ::setenv("ORVELLE_READER_THREADS", c.value, 1);
        // The program inherits the variable from this process through the shell. It is removed
        // right after the run, before the checks, so that later runs do not see it.
        const Result result = RunCli(dir, "--save-names small.log");
        ::unsetenv("ORVELLE_READER_THREADS");
        EXPECT_EQ(result.status, 0) << c.value;
        EXPECT_EQ(result.err, c.err) << c.value;
        EXPECT_EQ(WithoutWrittenTime(result.out), expected) << c.value;
    }
}

// Runs `command` in the test data's folder; true when it succeeded.
bool Shell(const std::string& command) {
    // A pipeline's status is that of its last command, so a compressor whose output head cuts off
    // does not by itself make this false.
    return std::system(("cd '" + kData + "' && " + command).c_str()) == 0;
}

TEST(CliProgramTest, StandardInputAndCompressedLogsEqualTheFile) {
    CTempDir dir;
    const std::string expected = WithoutWrittenTime(RunCli(dir, "-q --save-names small.log").out);
    // Makes sure that the reference is a real report. Otherwise runs that all failed in the same
    // way could agree with each other.
    ASSERT_NE(expected.find("Site : 10.0.0.2"), std::string::npos);
    struct Case {
        std::string args;
        std::string input;
        std::string log; // what the report names
    };
    // Besides these two, each of the four tools adds three cases, which makes 14 runs.
    std::vector<Case> cases = {
        {"-q --save-names -", kData + "/small.log", "-"},
        {"-q --save-names", kData + "/small.log", "-"}, // no log named, no terminal
    };
    // Each compression as a file, on standard input, and as two streams one
    // after the other, as the tools write them when appending.
    for (const char* tool : {"gzip", "bzip2", "xz", "zstd"}) {
        SCOPED_TRACE(tool);
        const std::string path = dir.Path(std::string("small.log.") + tool);
        const std::string twice = dir.Path(std::string("twice.") + tool);
        ASSERT_TRUE(Shell(std::string(tool) + " -c small.log >'" + path + "'"));
        const std::string log = ReadFile(kData + "/small.log");
        // The 2 steps over the CR LF, which stays with the first part, so that the second part
        // begins at "[5] Wed", the start of a line.
        const std::size_t split = log.find("\r\n[5] Wed") + 2;
        dir.Write("first", log.substr(0, split));
        dir.Write("second", log.substr(split));
        // Each half is compressed separately and the second is appended to the first. A reader
        // that stopped at the end of the first stream would lose the second half of the log.
        ASSERT_TRUE(Shell(std::string(tool) + " -c '" + dir.Path("first") + "' >'" + twice +
                          "' && " + tool + " -c '" + dir.Path("second") + "' >>'" + twice + "'"));
        cases.push_back({"-q --save-names '" + path + "'", "/dev/null", path});
        cases.push_back({"-q --save-names", path, "-"});
        cases.push_back({"-q --save-names '" + twice + "'", "/dev/null", twice});
    }
    for (const auto& c : cases) {
        const Result result = RunCli(dir, c.args, c.input);
        EXPECT_EQ(result.status, 0) << c.args << " < " << c.input << result.err;
        std::string want = expected;
        // The report names its log, so the name is the one difference allowed. 9 is the length of
        // "small.log", and its first occurrence is the one replaced.
        want.replace(want.find("small.log"), 9, c.log);
        EXPECT_EQ(WithoutWrittenTime(result.out), want) << c.args << " < " << c.input;
    }
}

// Logs whose compressed data span many reads and whose text spans many
// blocks: a step that has used up its input is no stop, and the text goes on
// where the next read of the data takes it.
TEST(CliProgramTest, CompressedLogsLargerThanTheirReads) {
    CTempDir dir;
    std::string log;
    const auto numbered = [](std::string text, int number) {
        text.append(std::to_string(number));
        return text;
    };
    // Adds groups of four lines until the text holds at least 8 MiB.
    for (int i = 0; log.size() < (std::size_t{8} << 20); ++i) {
        // Keeps the connection numbers below 9000. Each group closes its connection, so a number
        // is free again when it comes back.
        const int n = i % 9000;
        // The multiplication scatters the file names: i = 1 gives 7919 and i = 13 gives 102947 -
        // 100003 = 2944. The product is an int and fits a 32-bit one up to i = 271181, so a much
        // larger log would need a wider type.
        log += CrLf({Connect(n, numbered("10.0.0.", i % 7)), Login(n, numbered("u", i)),
                     Sent(n, numbered("/pub/f", i * 7919 % 100003), 1000 + i % 5000), Close(n)});
    }
    const std::string plain = dir.Write("big.log", log);
    const std::string expected =
        WithoutWrittenTime(RunCli(dir, "-q --save-names '" + plain + "'").out);
    ASSERT_NE(expected.find("Site : 10.0.0.2"), std::string::npos);
    for (const char* tool : {"gzip", "bzip2", "xz", "zstd"}) {
        const std::string path = dir.Path(std::string("big.") + tool);
        ASSERT_TRUE(Shell(std::string(tool) + " -c '" + plain + "' >'" + path + "'"));
        for (const bool piped : {false, true}) {
            const Result result =
                RunCli(dir, piped ? "-q --save-names -" : "-q --save-names '" + path + "'",
                       piped ? path : "/dev/null");
            EXPECT_EQ(result.status, 0) << tool << result.err;
            std::string want = expected;
            // Standard input is called "-" in the report, a file by its path; apart from that name
            // the report must equal that of the plain text.
            want.replace(want.find(plain), plain.size(), piped ? "-" : path);
            EXPECT_EQ(WithoutWrittenTime(result.out), want) << tool << (piped ? " piped" : "");
        }
    }
}

// Damaged or cut compressed logs fail as a gzip log does, and so do streams
// that would need more memory than a run may take; text that only begins
// with a compression's magic number is text.
TEST(CliProgramTest, DamagedCompressedLogsAreReadErrors) {
    CTempDir dir;
    const std::string damaged = "Damaged compressed data";
    const std::string memory =
        "Compressed data that need more than 128 MiB of memory to decompress";
    struct Case {
        std::string name;
        std::string command; // writes the log to LOG
        std::string reason;  // empty: read as a log
    };
    std::vector<Case> cases;
    for (const char* tool : {"gzip", "bzip2", "xz", "zstd"}) {
        const std::string t = tool;
        // Keeps the first 200 bytes, so that the stream starts properly and then ends too soon.
        cases.push_back({t + " cut short", t + " -c small.log | head -c 200 >LOG", damaged});
        // With -0777 perl takes the whole input as one string. The exclusive or with 0x55 flips
        // four bits of the byte at offset 60, so the byte differs whatever it was before.
        cases.push_back({t + " with a byte changed",
                         t + " -c small.log | perl -0777 -pe 'substr($_, 60, 1) ^= \"\\x55\"' >LOG",
                         damaged});
    }
    // The stream declares the size of its dictionary, so it is refused for that size although the
    // log itself is small.
    cases.push_back({"xz with a dictionary of 256 MiB",
                     "xz -c --lzma2=preset=1,dict=256MiB small.log >LOG", memory});
    // --long=28 asks for a window of 2 to the power 28 bytes, which is 256 MiB and twice what a
    // run accepts.
    cases.push_back(
        {"zstd with a window of 256 MiB", "zstd -q -c --long=28 <small.log >LOG", memory});
    // Magic numbers at the start of text lines.
    cases.push_back(
        {"text after a gzip magic", "printf '\\037\\213x\\r\\n' | cat - small.log >LOG", ""});
    // A bzip2 stream has a fixed mark of its own after these four characters; here a blank
    // follows, so the input has to be taken as text.
    cases.push_back({"text after BZh9", "printf 'BZh9 notes\\r\\n' | cat - small.log >LOG", ""});
    // printf reads at most three octal digits, so the 7 after \375 is a character of its own, as
    // the xz magic number needs.
    cases.push_back(
        {"text after the xz magic", "printf '\\3757zXZ\\000 x\\r\\n' | cat - small.log >LOG", ""});
    // The parenthesis and the slash are the two printable bytes of the zstd magic number, 28 B5 2F
    // FD.
    cases.push_back({"text after the zstd magic",
                     "printf '(\\265/\\375\\377\\r\\n' | cat - small.log >LOG", ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir.Path("log");
        std::string command = c.command;
        // Replaces the first LOG in capitals, so a command must contain it once, where the output
        // goes; the lower-case small.log is not touched.
        command.replace(command.find("LOG"), 3, "'" + log + "'");
        ASSERT_TRUE(Shell(command));
        for (const bool piped : {false, true}) {
            const Result result =
                RunCli(dir, "-q -o '" + dir.Path("r.rpt") + "' " + (piped ? "-" : "'" + log + "'"),
                       piped ? log : "/dev/null");
            // The added first line has no layout of the server's log, but the lines after it do,
            // so the run succeeds and still reports their sites.
            if (c.reason.empty()) {
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_NE(ReadFile(dir.Path("r.rpt")).find("Site : 10.0.0.2"), std::string::npos);
                continue;
            }
            EXPECT_EQ(result.status, 1);
            // A read error calls standard input "-", unlike the message about a log of another
            // kind, which spells it out.
            EXPECT_EQ(result.err,
                      "orvelle-cli: Cannot read : " + (piped ? "-" : log) + ": " + c.reason + "\n");
        }
    }
}

// --lf ends the lines of the text and CSV forms with LF alone, and changes
// nothing else, in these forms or the others.
TEST(CliProgramTest, LineFeedsAlone) {
    CTempDir dir;
    const auto lf = [](std::string text) {
        // Drops the CR of each pair and looks again from the start until none is left. A CR
        // without a newline behind it would stay.
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    };
    // Tells whether the format ends its lines with CR LF by default. JSON and HTML already use LF
    // alone, so --lf must leave them as they are.
    const struct {
        const char* format;
        bool changes;
    } cases[] = {{"text", true},  {"csv", true},   {"csv-files", true}, {"csv-days", true},
                 {"json", false}, {"html", false}, {"csv-hours", true}};
    for (const auto& c : cases) {
        const std::string args = std::string(" --save-names --format ") + c.format + " small.log";
        const Result crlf = RunCli(dir, "-q" + args);
        const Result alone = RunCli(dir, "-q --lf" + args);
        ASSERT_EQ(alone.status, 0) << c.format;
        // Checks the table's claim on the run without --lf; otherwise a format that had lost its
        // CR LF would pass the comparisons below unnoticed.
        EXPECT_EQ(crlf.out.find("\r\n") != std::string::npos, c.changes) << c.format;
        EXPECT_EQ(alone.out.find('\r'), std::string::npos) << c.format;
        EXPECT_EQ(WithoutWrittenTime(alone.out), WithoutWrittenTime(lf(crlf.out))) << c.format;
    }
    // What a grep for a line's end finds.
    const Result text = RunCli(dir, "-q --lf small.log");
    EXPECT_NE(text.out.find("Total Mbytes downloaded : 0.04 MB\n"), std::string::npos) << text.out;
}

TEST(CliProgramTest, SeveralLogsAndTheSummary) {
    CTempDir dir;
    const std::string log = ReadFile(kData + "/small.log");
    const std::size_t split = log.find("\r\n[5] Wed") + 2;
    const std::string a = dir.Write("a.log", log.substr(0, split));
    const std::string b = dir.Write("b.log", log.substr(split));
    const Result whole = RunCli(dir, "-q --stats small.log");
    const Result parts = RunCli(dir, "-q --stats '" + a + "' '" + b + "'");
    ASSERT_EQ(parts.status, 0);
    std::string want = WithoutWrittenTime(whole.out);
    // The report lists the logs joined by a comma and a blank, in the order given.
    want.replace(want.find("small.log"), 9, a + ", " + b);
    EXPECT_EQ(WithoutWrittenTime(parts.out), want);
    // The counts run on from one log to the next: the two parts together must give the same 21
    // lines and the same 3 look-ahead lines as the whole.
    EXPECT_EQ(parts.err, whole.err);
    EXPECT_NE(parts.err.find("lines read: 21\n"), std::string::npos) << parts.err;
    EXPECT_NE(parts.err.find("lines consumed by the look-ahead: 3\n"), std::string::npos);
}

TEST(CliProgramTest, VerboseSaysWhatASilentRunDoesNot) {
    CTempDir dir;
    const Result silent = RunCli(dir, "-o '" + dir.Path("r.rpt") + "' small.log");
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.err, "");
    // The summary alone, as the reference for -v, which must write the completion message and then
    // exactly this text.
    const Result stats = RunCli(dir, "-q --stats -o '" + dir.Path("r.rpt") + "' small.log");
    for (const char* option : {"-v", "--verbose"}) {
        const Result verbose =
            RunCli(dir, std::string(option) + " -o '" + dir.Path("r.rpt") + "' small.log");
        EXPECT_EQ(verbose.status, 0);
        EXPECT_EQ(verbose.err, "orvelle-cli: Parsing completed\n" + stats.err) << option;
    }
    EXPECT_NE(stats.err.find("lines read: 21\n"), std::string::npos) << stats.err;
    // A failure says no more with -v than without it.
    const Result failed = RunCli(dir, "-v -o /dev/full small.log");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "orvelle-cli: Cannot write : /dev/full: No space left on device\n");
}

// The message of a log none of whose lines has the server's layout.
std::string NotServerLog(const std::string& logs) {
    // `logs` holds the names as the message shows them: several joined by a comma and a blank, and
    // "standard input" for "-" or for no name at all.
    return "orvelle-cli: no line of " + logs +
           " has the layout of the server's log; no report written\n"
           "Its lines read like:\n"
           "  [5] Tue 08Jul97 10:15:32 (000017) connected (Local address 192.168.0.10)\n"
           "See LOG LINES in orvelle-cli(1).\n";
}

// A cron job must tell a log of another kind from a quiet day: such a log is
// an error, and the report of the day before stays as it was.
TEST(CliProgramTest, ALogOfAnotherKindIsAnErrorAndKeepsTheOldReport) {
    CTempDir dir;
    const std::string apache = dir.Write(
        "access.log", "192.0.2.1 - - [08/Jul/1997:10:15:32 +0000] \"GET / HTTP/1.0\" 200 512\r\n"
                      "192.0.2.2 - - [08/Jul/1997:10:15:33 +0000] \"GET /a HTTP/1.0\" 404 0\r\n");
    const std::string xferlog = dir.Write(
        "xferlog",
        "Tue Jul  8 10:16:02 1997 2 192.0.2.1 20480 /pub/readme.txt b _ o a x ftp 0 * c\n");
    const std::string services = dir.Write("services", "ftp\t\t21/tcp\nssh\t\t22/tcp\n");
    const std::string empty = dir.Write("empty.log", "");
    // One line of the layout among others is enough.
    const std::string one =
        dir.Write("one.log", ReadFile(apache) + "[5] Tue 08Jul97 10:15:32 (000017) Closing\r\n");
    const std::string report = dir.Path("r.rpt");
    // The layout is checked before other remarks: a site filter that matches nothing gives this
    // error here, not the warning about the filter. It also holds whatever the format, for a
    // binary file, and over all logs together, so an empty log beside a foreign one does not help.
    const struct {
        std::string args;
        std::string input;
        int status;
        std::string err;
    } cases[] = {
        {"'" + apache + "'", "/dev/null", 1, NotServerLog(apache)},
        {"'" + xferlog + "'", "/dev/null", 1, NotServerLog(xferlog)},
        {"'" + services + "'", "/dev/null", 1, NotServerLog(services)},
        {"/bin/ls", "/dev/null", 1, NotServerLog("/bin/ls")},
        {"'" + empty + "' '" + apache + "'", "/dev/null", 1, NotServerLog(empty + ", " + apache)},
        {"-", apache, 1, NotServerLog("standard input")},
        {"", apache, 1, NotServerLog("standard input")},
        {"--format json '" + apache + "'", "/dev/null", 1, NotServerLog(apache)},
        {"--site 10.0.0.99 '" + apache + "'", "/dev/null", 1, NotServerLog(apache)},
        {"'" + empty + "'", "/dev/null", 0, ""}, // no lines: an empty report
        {"'" + one + "'", "/dev/null", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string old = "yesterday's report\r\n";
        // Written again for each case, because the cases that succeed replace it with a real
        // report.
        dir.Write("r.rpt", old);
        const Result result = RunCli(dir, "-o '" + report + "' " + c.args, c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // A failed run must leave the old text byte for byte. In the other branch, rfind with
        // position 0 looks at the start of the text alone, where a text report has its rule of
        // underscores.
        if (c.status != 0)
            EXPECT_EQ(ReadFile(report), old);
        else
            EXPECT_EQ(ReadFile(report).rfind("____", 0), 0u);
    }
    // --stats still tells what was read.
    const Result stats = RunCli(dir, "-q --stats -o '" + report + "' '" + apache + "'");
    EXPECT_EQ(stats.status, 1);
    EXPECT_NE(stats.err.find("\nlines read: 2\n"), std::string::npos) << stats.err;
}

TEST(CliProgramTest, WarningsWhenTheReportCannotShowWhatWasAskedFor) {
    CTempDir dir;
    std::string manySites;
    // Twelve sites, two more than the warning lists.
    for (int i = 1; i <= 12; ++i) {
        // Gives 101 to 112, which with the three zeros in front makes the six digits of a
        // connection number.
        const std::string n = std::to_string(100 + i);
        manySites += "[5] Tue 08Jul97 10:15:32 (000" + n + ") connected (Local address 10.1.0." +
                     std::to_string(i) + ")\r\n[5] Tue 08Jul97 10:15:33 (000" + n +
                     ") Closing connection\r\n";
    }
    const std::string many = dir.Write("many.log", manySites);
    // A title change, a bell and a screen clear in an address of the log.
    const std::string hostile =
        dir.Write("hostile.log", "[5] Tue 08Jul97 10:15:32 (000001) connected (Local address "
                                 "10.0.0.1\x1B]0;owned\x07\x1B[2J)\r\n");
    const std::string report = " -o '" + dir.Path("r.rpt") + "' ";
    // When all sites fit, the warning says "sites in the log:" and lists them; with twelve it says
    // "include" and stops at ten. The control characters of the hostile address must arrive as
    // visible escapes. The note about csv depends on the format in use, whether --format or the
    // report's extension chose it.
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {report + "small.log", ""},
        {report + "--site 10.0.0.2 small.log", ""},
        {report + "--site 10.0.0.99 small.log",
         "orvelle-cli: warning: the site filter 10.0.0.99 matched no connection; sites in the "
         "log: 192.168.0.10, 10.0.0.2, 172.16.5.5\n"},
        {report + "--site 10.1.0.99 '" + many + "'",
         "orvelle-cli: warning: the site filter 10.1.0.99 matched no connection; sites in the "
         "log include 10.1.0.1, 10.1.0.2, 10.1.0.3, 10.1.0.4, 10.1.0.5, 10.1.0.6, 10.1.0.7, "
         "10.1.0.8, 10.1.0.9, 10.1.0.10\n"},
        {report + "--site 10.0.0.99 '" + hostile + "'",
         "orvelle-cli: warning: the site filter 10.0.0.99 matched no connection; sites in the "
         "log: 10.0.0.1\\x1B]0;owned\\x07\\x1B[2J\n"},
        {report + "--site 10.0.0.99 '" +
             dir.Write("quiet.log", "[2] Tue 08Jul97 10:15:32 (000017) Command: NOOP\r\n") + "'",
         "orvelle-cli: warning: the site filter 10.0.0.99 matched no connection; the "
         "log has no connections\n"},
        {"--save-names --format csv" + report + "small.log",
         "orvelle-cli: note: the csv format has a row per site and no file names; --format "
         "csv-files has a row per downloaded file\n"},
        {"--save-names -o '" + dir.Path("r.csv") + "' small.log",
         "orvelle-cli: note: the csv format has a row per site and no file names; --format "
         "csv-files has a row per downloaded file\n"},
        {"--save-names --format csv-files" + report + "small.log", ""},
    };
    for (const auto& c : cases) {
        const Result result = RunCli(dir, c.args);
        EXPECT_EQ(result.status, 0) << c.args; // the report was written all the same
        EXPECT_EQ(result.err, c.err) << c.args;
    }
}

TEST(CliProgramTest, TheReportNameChoosesTheFormat) {
    CTempDir dir;
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"r.csv", "csv"},
                 {"R.CSV", "csv"},
                 {"r.json", "json"},
                 {"r.html", "html"},
                 {"r.rpt", "text"}};
    for (const auto& c : cases) {
        // The second file has no extension, so its format can come from --format alone.
        const std::string byName = dir.Path(c.name), given = dir.Path("given");
        ASSERT_EQ(RunCli(dir, "--save-names -o '" + byName + "' small.log").status, 0);
        ASSERT_EQ(RunCli(dir, "--save-names --format " + std::string(c.format) + " -o '" + given +
                                  "' small.log")
                      .status,
                  0);
        EXPECT_EQ(WithoutWrittenTime(ReadFile(byName)), WithoutWrittenTime(ReadFile(given)))
            << c.name;
    }
    // --format wins over the name.
    ASSERT_EQ(RunCli(dir, "--format text -o '" + dir.Path("t.json") + "' small.log").status, 0);
    // A text report begins with underscores, which JSON cannot, so the start is enough to tell the
    // two apart.
    EXPECT_EQ(ReadFile(dir.Path("t.json")).rfind("____", 0), 0u);
}

// Runs orvelle-cli with its standard error (and with `input` its standard
// input) on a pseudo-terminal whose TERM is `term`, and returns what the
// terminal received.
std::string RunOnTerminal(const std::string& term, const std::vector<std::string>& args,
                          bool input = false) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can be opened once access is granted and the lock is off, so both calls come
    // before the fork. The text returned on failure matches none of the expected outputs.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return "no pseudo-terminal";
    // ptsname returns a buffer that a later call may overwrite, so the name is copied, and before
    // the fork, so that the child has it too.
    const std::string slaveName = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal; on Linux, opening this one without
        // O_NOCTTY makes it that.
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode); // the bytes as written: no CR added to LF
        ::tcsetattr(slave, TCSANOW, &mode);
        // Standard output goes to /dev/null, so the terminal receives what is written to standard
        // error alone.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(input ? slave : null, 0);
        ::dup2(null, 1);
        ::dup2(slave, 2);
        ::setenv("TERM", term.c_str(), 1);
        // execv takes pointers to non-const characters but does not change them. They point into
        // `args`, which lives until the call, and the list must end with the null pointer added
        // below.
        std::vector<char*> argv{const_cast<char*>(ORVELLE_CLI)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(ORVELLE_CLI, argv.data());
        ::_exit(127);
    }
    std::string received;
    char buffer[4096];
    // Reading goes on until the program is done, and waitpid comes after it. The other way round,
    // a program that had filled the terminal's buffer would wait for a reader while the test
    // waited for the program.
    while (true) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the program has closed the terminal
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // Appends the raw wait status, not the exit status. On Linux the exit status is in the second
    // byte, so 2 appears as 512 and 1 as 256. A run that succeeds adds nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        received += "[exit status " + std::to_string(status) + "]";
    return received;
}

TEST(CliProgramTest, TheProgressDisplayOnATerminal) {
    CTempDir dir;
    std::string log;
    // Enough lines to pass the first progress text, which comes at 100 lines.
    for (int i = 0; i < 3000; ++i)
        log += "[2] Tue 08Jul97 10:15:33 (000017) Command: NOOP\r\n";
    const std::string path = dir.Write("ftp.log", log);
    const std::vector<std::string> args = {"-o", dir.Path("r.rpt"), path};

    const std::string drawn = RunOnTerminal("xterm", args);
    // Drawn over and over on one line, and blanked at the end.
    EXPECT_EQ(drawn.rfind("\rReading: 100 lines", 0), 0u) << drawn;
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    ASSERT_GE(drawn.size(), 2u);
    ASSERT_EQ(drawn.back(), '\r') << drawn;
    // Starts one place before the final CR and so finds the one ahead of it; the text between the
    // two is the last thing drawn.
    const std::size_t blankStart = drawn.rfind('\r', drawn.size() - 2);
    ASSERT_NE(blankStart, std::string::npos);
    // Leaves out both CRs. For a drawing of CR, "abc", CR, three blanks, CR the size is 9 and
    // blankStart is 4, which gives 9 - 4 - 2 = 3 characters from position 5.
    const std::string blank = drawn.substr(blankStart + 1, drawn.size() - blankStart - 2);
    EXPECT_EQ(blank.find_first_not_of(' '), std::string::npos) << drawn;
    // Fewer blanks than this could not cover even the first progress text, and a part of it would
    // stay on the screen.
    EXPECT_GE(blank.size(), std::string("Reading: 100 lines").size()) << drawn;

    const std::string plain = RunOnTerminal("dumb", args);
    EXPECT_EQ(plain.rfind("Reading: 100 lines\n", 0), 0u) << plain;
    // A dumb terminal must get no CR and no escape sequence, just printable ASCII and line ends.
    for (const char c : plain)
        EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << "control byte " << int(c) << plain;

    // With no log named, the keyboard is not read unless "-" asks for it.
    EXPECT_EQ(RunOnTerminal("dumb", {"-q"}, true),
              "orvelle-cli: no log file given\nTry 'orvelle-cli --help'.\n[exit status 512]");

    // -q draws nothing; messages still come.
    EXPECT_EQ(RunOnTerminal("xterm", {"-q", "-o", dir.Path("r.rpt"), path}), "");
    EXPECT_EQ(RunOnTerminal("dumb", {"-q", "-o", "/dev/full", path}),
              "orvelle-cli: Cannot write : /dev/full: No space left on device\n[exit status 256]");
}

TEST(CliProgramTest, HelpAndVersion) {
    CTempDir dir;
    const Result help = RunCli(dir, "--help");
    EXPECT_EQ(help.status, 0);
    // The test calls the same function as the program, so the content of the help is checked
    // elsewhere; here it must reach standard output unchanged.
    EXPECT_EQ(help.out, Usage());
    for (const char* option : {"--version", "-V"}) {
        const Result version = RunCli(dir, option);
        EXPECT_EQ(version.status, 0);
        // The number is written out here, so a change of the version has to be made in this line
        // too.
        EXPECT_EQ(version.out, "orvelle-cli 1.1\n");
    }
}

// Running out of memory, here by a limit on the address space and names of a
// megabyte each, ends the program with the reason and a failure status, not
// with an abort. (AddressSanitizer reserves more address space than any such
// limit leaves, so its build cannot run this.)
TEST(CliProgramTest, RunningOutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room";
#else
    CTempDir dir;
    const std::string log = dir.Path("names.log.gz");
    // The log is written through a pipe into gzip, so the roughly 200 MiB of text are never on the
    // disk uncompressed.
    std::FILE* gzip = popen(("gzip -1 >'" + log + "'").c_str(), "w");
    ASSERT_NE(gzip, nullptr);
    const char* const prefix = "Tue 08Jul97 10:15:32 (000017) ";
    std::fprintf(gzip, "[5] %sconnected (Local address 192.168.0.10)\r\n", prefix);
    std::fprintf(gzip, "[1] %sAnonymous login from IP 204.71.200.3\r\n", prefix);
    const std::string body(std::size_t{1} << 20, 'a');
    // The number in front makes each of the 200 names different, so with --save-names they have to
    // be kept separately.
    for (int i = 0; i < 200; ++i)
        std::fprintf(gzip, "[3] %sSent file /pub/%d%s successfully (2 sec - 20480 bytes)\r\n",
                     prefix, i, body.c_str());
    // Closing the pipe flushes the rest and waits for gzip; before that the file is not complete.
    ASSERT_EQ(pclose(gzip), 0);
    // The limit is in units of 1024 bytes, about 98 MiB, less than half of what the names need. It
    // holds for the shell and the program it starts. With 0 reader threads the memory runs out on
    // the run's own thread.
    const std::string command = "ulimit -v 100000 && ORVELLE_READER_THREADS=0 '" +
                                std::string(ORVELLE_CLI) + "' -q --save-names -o '" +
                                dir.Path("r.rpt") + "' '" + log + "' 2>'" + dir.Path("err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // A shell reports a program ended by a signal as a status above 128, so this line catches an
    // abort that the check before it lets through.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir.Path("err")), "orvelle-cli: Cannot allocate memory\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("r.rpt")));
#endif
}

// Running out of memory on a reader thread, or for want of room for a
// thread, ends the run as on the run's own thread: the reason and status 1,
// never an abort. A log of six lines of 15 MiB, under address-space limits
// that let every number of readers start, read a part, or not start.
TEST(CliProgramTest, RunningOutOfMemoryOnAnyThreadIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room";
#else
    CTempDir dir;
    const std::string log = dir.Path("long.log");
    {
        // The block ends the stream's life, which flushes and closes the file before the first run
        // reads it.
        std::ofstream out(log, std::ios::binary);
        const std::string name(std::size_t{15} << 20, 'a');
        for (int i = 0; i < 6; ++i)
            out << "[3] Tue 08Jul97 10:15:32 (000017) Sent file /" << name
                << " successfully (2 sec - 20480 bytes)\r\n";
    }
    int written = 0, refused = 0;
    for (const unsigned threads : {0u, 1u, 2u, 3u, 4u, 8u}) {
        for (const int limit : {25000, 30000, 40000, 60000, 100000, 400000}) {
            SCOPED_TRACE(std::to_string(threads) + " readers, ulimit -v " + std::to_string(limit));
            // A refused run must leave no report, which can be checked only if the one from an
            // earlier run is gone.
            std::filesystem::remove(dir.Path("r.rpt"));
            const std::string command = "ulimit -v " + std::to_string(limit) +
                                        " && ORVELLE_READER_THREADS=" + std::to_string(threads) +
                                        " '" + std::string(ORVELLE_CLI) + "' -q --save-names -o '" +
                                        dir.Path("r.rpt") + "' '" + log + "' 2>'" +
                                        dir.Path("err") + "'";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            // Which limit is enough depends on the machine, so either end is accepted for a single
            // combination, but each must be complete: a report and no message, or the message,
            // status 1 and no report.
            if (WEXITSTATUS(status) == 0) {
                ++written;
                EXPECT_EQ(ReadFile(dir.Path("err")), "");
                EXPECT_TRUE(std::filesystem::exists(dir.Path("r.rpt")));
            } else {
                ++refused;
                EXPECT_EQ(WEXITSTATUS(status), 1);
                EXPECT_EQ(ReadFile(dir.Path("err")), "orvelle-cli: Cannot allocate memory\n");
                EXPECT_FALSE(std::filesystem::exists(dir.Path("r.rpt")));
            }
        }
    }
    // The limits reach both ends.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
#endif
}

} // namespace
} // namespace orvelle
