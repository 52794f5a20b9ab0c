#include "cli/CliWindow.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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
    EXPECT_EQ(full->logPath, "ftp.log");

    const auto plain = ParseCommandLine({"--", "-odd name.log"}, error);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->logPath, "-odd name.log");
    EXPECT_EQ(plain->reportPath, "-");
    EXPECT_FALSE(plain->site || plain->from || plain->to);

    const std::vector<std::vector<std::string>> refused = {
        {}, {"a.log", "b.log"}, {"--bogus", "a.log"}, {"a.log", "-o"}, {"--quiet=yes", "a.log"},
    };
    for (const auto& args : refused) {
        error.clear();
        EXPECT_FALSE(ParseCommandLine(args, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}, error)->help);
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
    options.logPath = dir.Write("ftp.log", CrLf({"[1] one", "[1] two", "[1] three"}));
    options.reportPath = dir.Path("r.rpt");
    CCliWindow window(options, false);
    CAnalyzerDlg dlg(window);
    window.Attach(dlg);
    dlg.m_logPath = options.logPath;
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

// Runs orvelle-cli with `args` (already quoted for the shell).
Result RunCli(const CTempDir& dir, const std::string& args) {
    const std::string out = dir.Path("stdout"), err = dir.Path("stderr");
    const std::string command =
        "cd '" + kData + "' && '" + std::string(ORVELLE_CLI) + "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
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
