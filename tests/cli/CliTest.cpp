#include "cli/CliWindow.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

TEST(CommandLineTest, OptionsAndUsageErrors) {
    std::string error;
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
    EXPECT_EQ(plain->reportPath, "-");
    EXPECT_FALSE(plain->site || plain->from || plain->to);

    const std::vector<std::vector<std::string>> refused = {
        {},
        {"-", "-"},
        {"--bogus", "a.log"},
        {"a.log", "-o"},
        {"--quiet=yes", "a.log"},
        {"--format", "xml", "a.log"},
    };
    for (const auto& args : refused) {
        error.clear();
        EXPECT_FALSE(ParseCommandLine(args, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}, error)->help);
    const auto several = ParseCommandLine({"--format=csv-files", "old.log", "-", "new.gz"}, error);
    ASSERT_TRUE(several);
    EXPECT_EQ(several->logPaths, (std::vector<std::string>{"old.log", "-", "new.gz"}));
    EXPECT_EQ(several->format, ReportFormat::CsvFiles);
    EXPECT_TRUE(several->saveNames); // the file rows need the names
}

TEST(CommandLineTest, FormatsByName) {
    const struct {
        const char* name;
        ReportFormat format;
        bool saveNames; // implied
    } cases[] = {
        {"text", ReportFormat::Text, false},        {"json", ReportFormat::Json, false},
        {"csv", ReportFormat::Csv, false},          {"csv-files", ReportFormat::CsvFiles, true},
        {"csv-days", ReportFormat::CsvDays, false}, {"html", ReportFormat::Html, false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = ParseCommandLine({"--format", c.name, "ftp.log"}, error);
        ASSERT_TRUE(options) << c.name;
        EXPECT_EQ(options->format, c.format) << c.name;
        EXPECT_EQ(options->saveNames, c.saveNames) << c.name;
    }
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--format", "HTML", "ftp.log"}, error));
    EXPECT_EQ(error, "unknown format HTML (text, json, csv, csv-files, csv-days or html)");
}

TEST(CommandLineTest, DatesSplitIntoTheirFields) {
    const struct {
        const char* value;
        const char* month;
        const char* day;
        const char* year;
    } cases[] = {
        {"07/08/1997", "07", "08", "1997"}, {"7/8", "7", "8", ""}, {"", "", "", ""},
        {"1/2/3/4", "1", "2", "3/4"},       {"12", "12", "", ""},
    };
    for (const auto& c : cases) {
        const CDateFields fields = SplitDate(c.value);
        EXPECT_EQ(fields.month, c.month) << c.value;
        EXPECT_EQ(fields.day, c.day) << c.value;
        EXPECT_EQ(fields.year, c.year) << c.value;
    }
}

TEST(CliWindowTest, CtrlCStopsAfterTheCurrentLine) {
    CTempDir dir;
    CCliOptions options;
    options.logPaths = {dir.Write("ftp.log", CrLf({"[1] one", "[1] two", "[1] three"}))};
    options.reportPath = dir.Path("r.rpt");
    CCliWindow window(options, false);
    CAnalyzerDlg dlg(window);
    window.Attach(dlg);
    dlg.m_logPath = options.logPaths.front();
    dlg.m_reportPath = options.reportPath;
    CCliWindow::InstallInterruptHandler();
    std::raise(SIGINT);
    ASSERT_TRUE(CCliWindow::WasInterrupted());
    dlg.RunAnalysis();
    EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Stopped);
    EXPECT_EQ(dlg.m_lastLine.m_text, "[1] one");
    EXPECT_FALSE(std::filesystem::exists(options.reportPath));
    std::signal(SIGINT, SIG_DFL);
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs orvelle-cli with `args` (already quoted for the shell) and `input` as
// standard input.
Result RunCli(const CTempDir& dir, const std::string& args,
              const std::string& input = "/dev/null") {
    const std::string out = dir.Path("stdout"), err = dir.Path("stderr");
    const std::string command = "cd '" + kData + "' && '" + std::string(ORVELLE_CLI) + "' " + args +
                                " >'" + out + "' 2>'" + err + "' <'" + input + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// The report without its writing date and time.
std::string Masked(std::string report) {
    const auto date = report.find("Date : ");
    if (date != std::string::npos)
        report.erase(date, report.find("\r\n", date) - date);
    return report;
}

TEST(CliProgramTest, ExitStatusAndMessages) {
    CTempDir dir;
    const std::string log = "'" + kData + "/small.log'";
    const struct {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"", 2, "orvelle-cli: no log file given\nTry 'orvelle-cli --help'.\n"},
        {"--frob " + log, 2, "orvelle-cli: unknown option --frob\nTry 'orvelle-cli --help'.\n"},
        {"'" + dir.Path("missing.log") + "'", 1,
         "orvelle-cli: Cannot open : " + dir.Path("missing.log") + "\n"},
        {"--from 13/01/1997 " + log, 1,
         "orvelle-cli: One or more DATE fields are invalid\n (01/01/1980<Date<31/12/2037)\n"},
        {"--from 07/09/1997 --to 07/09/1997 " + log, 1, "orvelle-cli: Invalid date range\n"},
        {"--to 07/09/1997 " + log, 1,
         "orvelle-cli: One or more DATE fields are invalid\n (01/01/1980<Date<31/12/2037)\n"},
        {"--from 07/08/1997 --to 07/31 " + log, 1, // a To date without its year is no "today"
         "orvelle-cli: One or more DATE fields are invalid\n (01/01/1980<Date<31/12/2037)\n"},
        {"-o '" + dir.Path("no/dir/r.rpt") + "' " + log, 1,
         "orvelle-cli: Cannot Create : " + dir.Path("no/dir/r.rpt") + "\n"},
        {"-o '" + dir.Root().string() + "' " + log, 1,
         "orvelle-cli: Cannot Create : " + dir.Root().string() + "\n"},
        {"-o /dev/full " + log, 1, "orvelle-cli: Cannot write : /dev/full\n"},
        {"-o '" + dir.Path("r.rpt") + "' " + log, 0, "orvelle-cli: Parsing completed\n"},
        {"-q -o '" + dir.Path("r.rpt") + "' " + log, 0, ""},
    };
    for (const auto& c : cases) {
        const Result result = RunCli(dir, c.args);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_EQ(result.err, c.err) << c.args;
    }
}

TEST(CliProgramTest, ReportToStandardOutputEqualsTheFile) {
    CTempDir dir;
    const std::string log = "small.log";
    const Result toFile = RunCli(dir, "-q --save-names -o '" + dir.Path("r.rpt") + "' " + log);
    ASSERT_EQ(toFile.status, 0);
    const std::string file = ReadFile(dir.Path("r.rpt"));
    const Result toStdout = RunCli(dir, "-q --save-names " + log);
    ASSERT_EQ(toStdout.status, 0);
    EXPECT_EQ(Masked(toStdout.out), Masked(file));
    // The same as the dialog's report over the same log.
    EXPECT_EQ(Masked(file), Masked(ReadFile(kData + "/small-names.rpt")));
}

// The time of writing in a JSON report.
std::string MaskedJson(std::string report) {
    const auto at = report.find("\"written\": \"");
    if (at != std::string::npos)
        report.erase(at + 12, report.find('"', at + 12) - (at + 12));
    return report;
}

// The Windows programs are held to the same files.
TEST(CliProgramTest, StructuredReportsEqualTheExpectedFiles) {
    CTempDir dir;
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
        EXPECT_EQ(MaskedJson(result.out), MaskedJson(ReadFile(kData + "/" + c.expected))) << c.args;
    }
}

TEST(CliProgramTest, StandardInputAndCompressedLogsEqualTheFile) {
    CTempDir dir;
    const std::string expected = Masked(RunCli(dir, "-q --save-names small.log").out);
    ASSERT_NE(expected.find("Site : 10.0.0.2"), std::string::npos);
    const std::string gz = dir.Path("small.log.gz");
    ASSERT_EQ(std::system(
                  ("gzip -c small.log >'" + gz + "'").insert(0, "cd '" + kData + "' && ").c_str()),
              0);
    const struct {
        std::string args;
        std::string input;
        std::string log; // what the report names
    } cases[] = {
        {"-q --save-names -", kData + "/small.log", "-"},
        {"-q --save-names -", gz, "-"},
        {"-q --save-names '" + gz + "'", "/dev/null", gz},
    };
    for (const auto& c : cases) {
        const Result result = RunCli(dir, c.args, c.input);
        EXPECT_EQ(result.status, 0) << c.args << result.err;
        std::string want = expected;
        want.replace(want.find("small.log"), 9, c.log);
        EXPECT_EQ(Masked(result.out), want) << c.args;
    }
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
    std::string want = Masked(whole.out);
    want.replace(want.find("small.log"), 9, a + ", " + b);
    EXPECT_EQ(Masked(parts.out), want);
    EXPECT_EQ(parts.err, whole.err);
    EXPECT_NE(parts.err.find("lines read: 21\n"), std::string::npos) << parts.err;
    EXPECT_NE(parts.err.find("lines consumed by the look-ahead: 3\n"), std::string::npos);
}

TEST(CliProgramTest, HelpAndVersion) {
    CTempDir dir;
    const Result help = RunCli(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kUsage);
    const Result version = RunCli(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvelle-cli 1.1\n");
}

} // namespace
} // namespace orvelle
