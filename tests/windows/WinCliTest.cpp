// orvelle-cli.exe under Wine: the reports of the Linux program, byte for byte, from the same
// expected files; its messages and exit statuses; the names that only wide characters reach.
#include "WinTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace orvelle::wintest {
namespace {

const std::wstring kCli = WindowsPath(ORVELLE_CLI_EXE);
const std::wstring kReportData = WindowsPath(ORVELLE_REPORT_DATA);
const std::wstring kAppData = WindowsPath(ORVELLE_APP_DATA);

std::string Expected(const std::wstring& folder, const std::wstring& name) {
    const std::string bytes = ReadFileBytes(folder + L"\\" + name);
    EXPECT_FALSE(bytes.empty()) << Utf8(name);
    return bytes;
}

CRunResult Cli(const std::vector<std::wstring>& arguments, const std::wstring& cwd = kReportData,
               const std::wstring& input = {}) {
    return RunProgram(kCli, arguments, cwd, input);
}

struct CReportCase {
    std::vector<std::wstring> options;
    std::wstring expected;
    const std::wstring& folder;
    std::wstring log;
};

// Every expected text report of the other tests, written to a file and to standard output,
// which must keep its CR LF (text mode would make it CR CR LF).
TEST(WindowsCliTest, ReportsEqualTheExpectedFiles) {
    const CReportCase cases[] = {
        {{}, L"small-plain.rpt", kReportData, L"small.log"},
        {{L"--save-names"}, L"small-names.rpt", kReportData, L"small.log"},
        {{L"--site", L"10.0.0.2", L"--save-names"}, L"small-site.rpt", kReportData, L"small.log"},
        {{L"--save-names", L"--from", L"7/9/1997", L"--to", L"07/10/1997"},
         L"small-dates.rpt",
         kReportData,
         L"small.log"},
        {{}, L"gui-defaults.rpt", kAppData, L"ftp.log"},
        {{L"--save-names", L"--from", L"07/09/1997", L"--to", L"07/10/1997"},
         L"gui-dates-names.rpt",
         kAppData,
         L"ftp.log"},
    };
    for (const CReportCase& c : cases) {
        CTempFolder dir;
        // The dialog's reports name the log "ftp.log", as its default.
        const std::wstring source = c.folder + (c.log == L"ftp.log" ? L"\\gui.log" : L"\\" + c.log);
        ASSERT_TRUE(WriteFileBytes(dir.Path(c.log), ReadFileBytes(source)));
        const std::string expected = WithoutWrittenTime(Expected(c.folder, c.expected));

        std::vector<std::wstring> toFile = c.options;
        toFile.insert(toFile.end(), {L"-q", L"-o", dir.Path(L"r.rpt"), c.log});
        const CRunResult file = Cli(toFile, dir.Path());
        EXPECT_EQ(file.status, 0u) << Utf8(c.expected) << file.err;
        EXPECT_EQ(file.err, "") << Utf8(c.expected);
        EXPECT_EQ(WithoutWrittenTime(ReadFileBytes(dir.Path(L"r.rpt"))), expected)
            << Utf8(c.expected);

        std::vector<std::wstring> toOutput = c.options;
        toOutput.insert(toOutput.end(), {L"-q", c.log});
        const CRunResult output = Cli(toOutput, dir.Path());
        EXPECT_EQ(output.status, 0u) << Utf8(c.expected);
        EXPECT_EQ(WithoutWrittenTime(output.out), expected) << Utf8(c.expected);
    }
}

TEST(WindowsCliTest, StructuredReportsEqualTheExpectedFiles) {
    const struct {
        std::vector<std::wstring> options;
        std::wstring expected;
    } cases[] = {
        {{L"--format", L"json", L"--save-names"}, L"small-names.json"},
        {{L"--format", L"csv"}, L"small.csv"},
        {{L"--format=csv-files"}, L"small-files.csv"},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> arguments = c.options;
        arguments.insert(arguments.end(), {L"-q", L"small.log"});
        const CRunResult result = Cli(arguments);
        EXPECT_EQ(result.status, 0u) << Utf8(c.expected) << result.err;
        EXPECT_EQ(WithoutWrittenTime(result.out),
                  WithoutWrittenTime(Expected(kReportData, c.expected)))
            << Utf8(c.expected);
    }
}

// Standard input is read as bytes, gzip logs are decompressed, several logs are one.
TEST(WindowsCliTest, InputsOfEveryKindGiveTheSameReport) {
    CTempFolder dir;
    const std::string log = ReadFileBytes(kReportData + L"\\small.log");
    ASSERT_FALSE(log.empty());
    const std::wstring gz = dir.Path(L"small.log.gz");
    gzFile out = gzopen_w(gz.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, log.data(), static_cast<unsigned>(log.size())),
              static_cast<int>(log.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
    const std::size_t split = log.find("\r\n[5] Wed") + 2;
    ASSERT_TRUE(WriteFileBytes(dir.Path(L"a.log"), log.substr(0, split)));
    ASSERT_TRUE(WriteFileBytes(dir.Path(L"b.log"), log.substr(split)));
    // A Ctrl-Z, which would end a log read in text mode.
    std::string withCtrlZ = log;
    withCtrlZ.insert(split, "\x1a\r\n");
    ASSERT_TRUE(WriteFileBytes(dir.Path(L"z.log"), withCtrlZ));

    const std::string expected = WithoutWrittenTime(Expected(kReportData, L"small-names.rpt"));
    const std::string logLine = "FTP Log File : small.log";
    const struct {
        std::vector<std::wstring> logs;
        std::wstring input;
        std::string named; // what the report names
    } cases[] = {
        {{L"-"}, kReportData + L"\\small.log", "-"},
        {{L"-"}, gz, "-"},
        {{gz}, L"", Utf8(gz)},
        {{dir.Path(L"a.log"), dir.Path(L"b.log")},
         L"",
         Utf8(dir.Path(L"a.log")) + ", " + Utf8(dir.Path(L"b.log"))},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> arguments = {L"-q", L"--save-names"};
        arguments.insert(arguments.end(), c.logs.begin(), c.logs.end());
        const CRunResult result = Cli(arguments, kReportData, c.input);
        EXPECT_EQ(result.status, 0u) << c.named << result.err;
        EXPECT_EQ(WithoutWrittenTime(result.out),
                  ReplaceAll(expected, logLine, "FTP Log File : " + c.named))
            << c.named;
    }
    // The Ctrl-Z line is one more line of another kind, not the end of the log.
    const CRunResult stats = Cli({L"-q", L"--stats", L"-o", L"NUL", dir.Path(L"z.log")});
    EXPECT_NE(stats.err.find("lines read: 22\r\n"), std::string::npos) << stats.err;
    EXPECT_NE(stats.err.find("other lines: 3\r\n"), std::string::npos) << stats.err;
}

// Messages go to standard error in the console's text mode, with Windows' line ends.
TEST(WindowsCliTest, ExitStatusAndMessages) {
    CTempFolder dir;
    const std::string dates =
        "orvelle-cli: date out of range for --from: 13/01/1997 (01/01/1980 to 12/31/2037)\r\n";
    // An empty bzip2 stream: a form the Windows programs do not read.
    ASSERT_TRUE(WriteFileBytes(dir.Path(L"empty.bz2"),
                               std::string("BZh9\x17\x72\x45\x38\x50\x90\0\0\0\0", 14)));
    const struct {
        std::vector<std::wstring> arguments;
        DWORD status;
        std::string err;
    } cases[] = {
        // No log named and standard input the NUL device, no console: an empty log.
        {{L"-q"}, 0, ""},
        {{dir.Path(L"empty.bz2")},
         1,
         "orvelle-cli: Cannot open : " + Utf8(dir.Path(L"empty.bz2")) +
             ": Compressed with bzip2, xz or zstd, which this build does not read (decompress "
             "it first)\r\n"},
        {{L"--frob", L"small.log"},
         2,
         "orvelle-cli: unknown option --frob\r\nTry 'orvelle-cli --help'.\r\n"},
        {{dir.Path(L"missing.log")},
         1,
         "orvelle-cli: Cannot open : " + Utf8(dir.Path(L"missing.log")) +
             ": No such file or directory\r\n"},
        {{dir.Path()},
         1,
         "orvelle-cli: Cannot open : " + Utf8(dir.Path()) + ": Is a directory\r\n"},
        {{L"--from", L"13/01/1997", L"small.log"}, 1, dates},
        {{L"--to", L"07/09/1997", L"small.log"},
         2,
         "orvelle-cli: option --to needs --from (the first day of the range)\r\n"
         "Try 'orvelle-cli --help'.\r\n"},
        {{L"--from", L"07/09/1997", L"--to", L"07/09/1997", L"small.log"},
         1,
         "orvelle-cli: invalid date range: --from 07/09/1997 is not before --to 07/09/1997\r\n"},
        {{L"-o", dir.Path(L"no\\dir\\r.rpt"), L"small.log"},
         1,
         "orvelle-cli: Cannot Create : " + Utf8(dir.Path(L"no\\dir\\r.rpt")) +
             ": No such file or directory\r\n"},
        {{L"-o", dir.Path(), L"small.log"},
         1,
         "orvelle-cli: Cannot Create : " + Utf8(dir.Path()) + ": Is a directory\r\n"},
        // Success is silent, and no progress display: standard error is a file, not a console.
        {{L"-o", dir.Path(L"r.rpt"), L"small.log"}, 0, ""},
        {{L"-q", L"-o", dir.Path(L"r.rpt"), L"small.log"}, 0, ""},
    };
    for (const auto& c : cases) {
        const CRunResult result = Cli(c.arguments);
        const std::string shown = c.arguments.empty() ? "" : Utf8(c.arguments.front());
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
    }
    const CRunResult version = Cli({L"--version"});
    EXPECT_EQ(version.status, 0u);
    EXPECT_EQ(version.out, "orvelle-cli 1.1\r\n"); // text mode: only the report is bytes
}

// Folder and file names beyond ASCII and paths beyond 260 characters, both for the log and for
// the report; the report names the log with its characters unchanged.
TEST(WindowsCliTest, NamesBeyondAsciiAndLongPaths) {
    CTempFolder root(L"orvelle Gr\u00fc\u00dfe \u65e5\u5fd7 \U0001F600");
    std::wstring folder = root.Path();
    for (int i = 0; folder.size() < 300; ++i) {
        folder += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + i)) + L" \u00e9";
        ASSERT_TRUE(MakeFolder(folder)) << i;
    }
    const std::wstring log =
        folder + L"\\journal \u00e0 lire \u2013 \u0436\u0443\u0440\u043d\u0430\u043b.log";
    const std::wstring report = folder + L"\\rapport \u00e9t\u00e9 \u2603.rpt";
    ASSERT_GT(report.size(), 300u);
    ASSERT_TRUE(WriteFileBytes(log, ReadFileBytes(kReportData + L"\\small.log")));

    const CRunResult result = Cli({L"-q", L"--save-names", L"-o", report, log});
    ASSERT_EQ(result.status, 0u) << result.err;
    const std::string expected = WithoutWrittenTime(Expected(kReportData, L"small-names.rpt"));
    EXPECT_EQ(WithoutWrittenTime(ReadFileBytes(report)),
              ReplaceAll(expected, "FTP Log File : small.log", "FTP Log File : " + Utf8(log)));

    // A name that cannot be opened is shown with its characters, too.
    const std::wstring missing = root.Path(L"fehlt \u00fc.log");
    const CRunResult refused = Cli({L"-q", missing});
    EXPECT_EQ(refused.status, 1u);
    EXPECT_EQ(refused.err,
              "orvelle-cli: Cannot open : " + Utf8(missing) + ": No such file or directory\r\n");
}

// A report that is one of the logs, however it is named, is refused before anything is read:
// Windows tells the file by its volume and file index, whatever the spelling of the name.
TEST(WindowsCliTest, AReportThatIsTheLogIsRefused) {
    CTempFolder dir;
    const std::string log = ReadFileBytes(kReportData + L"\\small.log");
    ASSERT_TRUE(WriteFileBytes(dir.Path(L"a.log"), log));
    ASSERT_TRUE(
        CreateHardLinkW(dir.Path(L"hard.rpt").c_str(), dir.Path(L"a.log").c_str(), nullptr));
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        std::wstring input;
    } cases[] = {
        {"the same name", {L"-o", L"a.log", L"a.log"}, L""},
        {"in other letters", {L"-o", L"A.LOG", L"a.log"}, L""},
        {"with another path", {L"-o", L"./sub/../a.log", L"a.log"}, L""},
        {"the full path", {L"-o", dir.Path(L"a.log"), L"a.log"}, L""},
        {"a hard link", {L"-o", L"hard.rpt", L"a.log"}, L""},
        {"the file on standard input", {L"-o", L"a.log", L"-"}, dir.Path(L"a.log")},
    };
    MakeFolder(dir.Path(L"sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> arguments = {L"--stats"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CRunResult result = Cli(arguments, dir.Path(), c.input);
        EXPECT_EQ(result.status, 1u);
        const std::string message =
            "orvelle-cli: The report file is the log file : " + Utf8(c.arguments[1]) + "\r\n";
        EXPECT_EQ(result.err.substr(0, message.size()), message);
        EXPECT_NE(result.err.find("\nlines read: 0\r\n"), std::string::npos) << result.err;
        EXPECT_EQ(ReadFileBytes(dir.Path(L"a.log")), log);
    }
}

// Ctrl-C in the console stops the run after the current line: no report, exit
// status 130. The log comes through a pipe, so that the run is surely still reading.
TEST(WindowsCliTest, CtrlCStopsTheRun) {
    CTempFolder dir;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring reportPath = dir.Path(L"r.rpt");
    const std::string line =
        "[1] Wed 09Jul97 10:00:00 - (000001) Connected to 10.0.0.1 (Local address 10.0.0.2)\r\n";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"orvelle-cli.exe -q -o \"" + reportPath + L"\" -";
    PROCESS_INFORMATION info{};
    // A console of its own, as in a console window; the test joins it to press Ctrl-C there.
    ASSERT_TRUE(CreateProcessW(kCli.c_str(), command.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info));
    CloseHandle(readEnd);
    DWORD written = 0;
    for (int i = 0; i < 100; ++i)
        WriteFile(writeEnd, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    Sleep(500);
    FreeConsole();
    EXPECT_TRUE(AttachConsole(info.dwProcessId)) << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE); // the test itself ignores it
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    Sleep(500);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    // More lines, so that the run passes its test of the flag; then the end of the log.
    for (int i = 0; i < 100; ++i)
        WriteFile(writeEnd, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(writeEnd);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(status, 130u);
    EXPECT_FALSE(FileExists(reportPath));
}

// Ctrl-C acts at once also while the log is a pipe that gives no data: the
// run does not sit in a read of it.
TEST(WindowsCliTest, CtrlCStopsARunWhosePipeIsSilent) {
    CTempFolder dir;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring reportPath = dir.Path(L"r.rpt");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"orvelle-cli.exe -q -o \"" + reportPath + L"\" -";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kCli.c_str(), command.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info));
    CloseHandle(readEnd);
    Sleep(500); // the run waits for the log meanwhile
    FreeConsole();
    EXPECT_TRUE(AttachConsole(info.dwProcessId)) << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE); // the test itself ignores it
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    // The pipe stays open and silent: the run ends on the Ctrl-C alone.
    const DWORD waited = WaitForSingleObject(info.hProcess, 10000);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    CloseHandle(writeEnd);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(status, 130u);
    EXPECT_FALSE(FileExists(reportPath));
}

// A report on standard output whose reader has gone (`| true`): the program
// ends quietly, with the status that a shell shows for a closed pipe.
TEST(WindowsCliTest, AClosedPipeOnStandardOutputEndsQuietly) {
    CTempFolder dir;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    CloseHandle(readEnd);
    const std::wstring errors = dir.Path(L"err.txt");
    const HANDLE errorFile = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(errorFile, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errorFile;
    std::wstring command =
        L"orvelle-cli.exe --format html --save-names \"" + kReportData + L"\\small.log\"";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kCli.c_str(), command.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    CloseHandle(writeEnd);
    CloseHandle(errorFile);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(status, 141u);
    EXPECT_EQ(ReadFileBytes(errors), "");
}

} // namespace
} // namespace orvelle::wintest
