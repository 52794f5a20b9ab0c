// orvelle-cli: the analysis of the desktop program, driven from the command line.
#include "cli/CliWindow.h"
#include "platform/Error.h"
#include "platform/Watch.h"
#include "run/FollowedLogs.h"
#include "Version.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace orvelle;

namespace {

// The status of a program that a closed pipe ended, as a shell shows it.
constexpr int kReaderGoneStatus = 128 + 13;

int ExitStatus(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed:
        return 0;
    case RunOutcome::Stopped:
        return 130;
    default:
        return 1;
    }
}

void PrintSummary(const CRunSummary& s) {
    const std::pair<const char*, std::uint64_t> figures[] = {
        {"lines read", s.linesRead},
        {"lines consumed by the look-ahead", s.linesConsumedByLookAhead},
        {"lines outside the date window", s.linesOutsideDateWindow},
        {"connections opened", s.connectionsOpened},
        {"connection lines ignored (number open, or another site)", s.connectionsRefused},
        {"connections left open at the end", s.connectionsLeftOpen},
        {"closing lines", s.closingLines},
        {"transfers counted", s.transfersCounted},
        {"ignored: closing or transfer line without connection number", s.ignoredWithoutNumber},
        {"ignored: transfer of no open connection", s.ignoredNoOpenConnection},
        {"ignored: transfer outside the site filter", s.ignoredOtherSite},
        {"other lines", s.otherLines},
        {"lines cut at 16 MiB", s.linesCut},
    };
    for (const auto& [label, value] : figures)
        std::fprintf(stderr, "%s: %llu\n", label, static_cast<unsigned long long>(value));
}

void Warn(const std::string& text) {
    std::fprintf(stderr, "orvelle-cli: warning: %s\n", TerminalText(text).c_str());
}

// The reader threads that ORVELLE_READER_THREADS may ask for: enough for any
// measurement, few enough that starting them cannot fail for want of threads.
constexpr unsigned kMostReaderThreads = 64;

std::optional<unsigned> ReaderThreadsFrom(std::string_view text) {
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count > kMostReaderThreads)
        return std::nullopt;
    return count;
}

// A log of another kind, whose report would be empty.
void SayNotServerLog(const CCliOptions& options) {
    std::string logs;
    for (const std::string& path : options.logPaths)
        logs += (logs.empty() ? "" : ", ") + (path == "-" ? std::string("standard input") : path);
    std::fprintf(stderr,
                 "orvelle-cli: no line of %s has the layout of the server's log; no report "
                 "written\n"
                 "Its lines read like:\n"
                 "  [5] Tue 08Jul97 10:15:32 (000017) connected (Local address 192.168.0.10)\n"
                 "See LOG LINES in orvelle-cli(1).\n",
                 logs.c_str());
}

// What a report that was written may not show: a site filter that matched
// nothing.
void WarnAboutFindings(const CCliOptions& options, const CAnalyzerDlg& dialog) {
    const CRunSummary& summary = dialog.GetSummary();
    const CRunFindings& findings = dialog.GetFindings();
    if (options.site && summary.connectionsOpened == 0) {
        std::string text = "the site filter " + *options.site + " matched no connection; ";
        if (findings.otherSites.empty()) {
            text += "the log has no connections";
        } else {
            text += findings.moreOtherSites ? "sites in the log include" : "sites in the log:";
            for (std::size_t i = 0; i < findings.otherSites.size(); ++i)
                text += (i == 0 ? " " : ", ") + findings.otherSites[i];
        }
        Warn(text);
    }
}

// Whether standard error is a terminal, on which the progress display is drawn.
bool ErrorsGoToATerminal() {
#ifdef _WIN32
    // A console; the NUL device, which the C library also counts as a terminal, is none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(2) != 0;
#endif
}

// Whether standard input is a terminal (or not there at all): then a run
// without a log named is a usage error rather than a read of the keyboard.
bool InputIsATerminal() {
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) != 0;
#else
    return isatty(0) != 0 || errno == EBADF;
#endif
}

// Runs again and again on what the logs append, each run going on from the
// last one's state, every --interval seconds in which a log changed. Between
// them it sleeps until the time is up or a signal comes (CFileWatch), so
// that a quiet log costs nothing. Ctrl-C or SIGTERM, in a wait or during a
// run, end it with one more run, whose report is the last; a second one ends
// it at once. Each run's date window ends today, as of its start, where --to
// is not given.
void Follow(const CCliOptions& options, std::optional<unsigned> readerThreads,
            CAnalyzerDlg& dialog) {
    CCliWindow::InstallTerminateHandler();
    CFollowedLogs logs(options.logPaths);
    CFileWatch watch(options.logPaths);
    const auto run = [&](bool last) {
        // Where no log is there for now (renamed away and not started anew),
        // the report stays as it was; the first run says that it is missing.
        std::vector<std::string> paths = logs.ToRead();
        if (paths.empty() && dialog.GetOutcome() == RunOutcome::Completed)
            return;
        CRunSettings settings = RunSettingsOf(options, std::time(nullptr), readerThreads);
        if (!paths.empty()) {
            // The report names the logs as given, whichever files they are now.
            for (const std::string& path : settings.logPaths)
                settings.logName += (settings.logName.empty() ? "" : ", ") + path;
            settings.logPaths = std::move(paths);
        }
        if (last)
            settings.refreshSeconds = 0;
        dialog.RunAnalysis(settings);
        logs.Read();
    };
    for (bool changed = true;;) {
        if (changed)
            run(false);
        const bool ending = CCliWindow::WasInterrupted();
        if (!ending && dialog.GetOutcome() != RunOutcome::Completed)
            return;
        if (!ending) {
            changed = watch.Wait(options.interval * 1000, CCliWindow::WasInterrupted);
            if (!CCliWindow::WasInterrupted())
                continue;
        }
        // The end: the last report, of everything read.
        CCliWindow::ClearInterrupt();
        run(true);
        return;
    }
}

int Run(const std::vector<std::string>& arguments) {
    std::string error;
    const auto options = ParseCommandLine(arguments, error, InputIsATerminal());
    if (!options) {
        std::fprintf(stderr, "orvelle-cli: %s\nTry 'orvelle-cli --help'.\n",
                     TerminalText(error).c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts("orvelle-cli " ORVELLE_VERSION);
        return 0;
    }
    if (const auto refused = CheckDates(*options, std::time(nullptr))) {
        std::fprintf(stderr, "orvelle-cli: %s\n", refused->c_str());
        return 1;
    }
    if (options->saveNames && options->format == ReportFormat::Csv)
        std::fputs("orvelle-cli: note: the csv format has a row per site and no file names; "
                   "--format csv-files has a row per downloaded file\n",
                   stderr);

    CCliWindow window(*options, CCliWindow::StyleFor(!options->quiet && ErrorsGoToATerminal(),
                                                     std::getenv("TERM")));
    CAnalyzerDlg dialog(window);
    window.Attach(dialog);
    // For measurements: the reader threads, in place of the count that suits
    // the processors.
    std::optional<unsigned> readerThreads;
    if (const char* threads = std::getenv("ORVELLE_READER_THREADS"); threads && *threads) {
        if (const auto count = ReaderThreadsFrom(threads))
            readerThreads = *count;
        else
            Warn("ORVELLE_READER_THREADS must be a whole number from 0 to " +
                 std::to_string(kMostReaderThreads) + "; ignored");
    }
#ifndef _WIN32
    // A closed standard error must not end a run: its messages are lost, the
    // run goes on. A closed standard output ends it below, as it always did.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    PrepareFileSignals();
    CCliWindow::InstallInterruptHandler();
    if (options->merge)
        dialog.ReportMerged(options->logPaths,
                            RunSettingsOf(*options, std::time(nullptr), readerThreads));
    else if (options->follow)
        Follow(*options, readerThreads, dialog);
    else
        dialog.RunAnalysis(RunSettingsOf(*options, std::time(nullptr), readerThreads));
    if (window.ReaderGone()) {
#ifndef _WIN32
        EndBySignal(SIGPIPE);
#endif
        return kReaderGoneStatus;
    }
    if (dialog.GetOutcome() == RunOutcome::Completed)
        WarnAboutFindings(*options, dialog);
    else if (dialog.GetOutcome() == RunOutcome::NotServerLog)
        SayNotServerLog(*options);
    if (options->stats || (options->verbose && dialog.GetOutcome() == RunOutcome::Completed))
        PrintSummary(dialog.GetSummary());
    return ExitStatus(dialog.GetOutcome());
}

// Running out of memory ends the program with the system's reason and a
// failure status, as does any table that can grow no further.
int RunOrReportMemory(const std::vector<std::string>& arguments) {
    try {
        return Run(arguments);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "orvelle-cli: %s\n", ErrorText(ErrnoCode(ENOMEM)).c_str());
        return 1;
    }
}

} // namespace

#ifdef _WIN32
// The arguments in UTF-16, as Windows keeps them, so that every character of a path arrives;
// the core takes them as UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Utf8FromWide(argv[i]));
    return RunOrReportMemory(arguments);
}
#else
int main(int argc, char** argv) {
    return RunOrReportMemory(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
