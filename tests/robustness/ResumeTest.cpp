// Runs that go on from a saved state: whatever pieces a log arrives in, and
// however it is rotated between the runs, the report after the last run is,
// byte for byte, that of one run over the whole history at once.
#include "robustness/Cli.h"
#include "robustness/Robustness.h"
#include "support/Gzip.h"
#include "support/Lines.h"
#include "support/WrittenTime.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace orvelle {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A history of visits on three sites over several days, with what the
// counting has to get right where a log is cut: connection lines followed by
// another connection line or by the closing line, anonymous and named
// visitors, transfers of connections opened long before, lines of no kind,
// LF and CR LF ends.
std::string History(unsigned seed, int lines) {
    std::mt19937 random(seed);
    const char* const sites[] = {"10.0.0.1", "10.0.0.2", "192.168.7.3"};
    const char* const days[] = {"08Jul97", "09Jul97", "10Jul97", "12Jul97"};
    std::vector<int> open;
    std::string log;
    int next = 1;
    for (int i = 0; i < lines; ++i) {
        const std::string day = days[i * 4 / lines];
        std::string line;
        const unsigned pick = random() % 12;
        if (open.empty() || pick < 3) {
            const int number = next++;
            open.push_back(number);
            line = Connect(number, sites[random() % 3], day);
        } else {
            const int number = open[random() % open.size()];
            switch (pick) {
            case 3:
                line = Login(number, random() % 2 ? "anonymous" : "user" + std::to_string(number),
                             day);
                break;
            case 4:
            case 5:
            case 6:
                line = Sent(number, "/pub/f" + std::to_string(random() % 9), 1000 + random() % 5000,
                            day);
                break;
            case 7:
                line = Received(number, "/in/g" + std::to_string(random() % 5), 700, day);
                break;
            case 8:
                line = Close(number, day);
                std::erase(open, number);
                break;
            default:
                line = Prefix("[2]", number, day) + "Changed directory to /pub";
            }
        }
        log += line + (random() % 3 ? "\r\n" : "\n");
    }
    return log;
}

enum class Rotation { None, Rename, CopyTruncate, Compress };

struct CForm {
    const char* format;
    bool saveNames;
};
constexpr CForm kForms[] = {{"text", false},     {"json", true},      {"csv", false},
                            {"csv-days", false}, {"csv-files", true}, {"html", true}};

// The server's logs in a folder: the current one, ftp.log, and the one
// rotated last, kept until the next run has read it.
class CServer {
public:
    explicit CServer(const CTempDir& dir) : m_dir(dir) {}

    // Appends the history's bytes up to `to`.
    void Write(const std::string& history, std::size_t to) {
        if (to > m_written) {
            Append("ftp.log", history.substr(m_written, to - m_written));
            m_written = to;
        }
    }
    // The server finishes its line, then the log is rotated.
    void Rotate(const std::string& history, Rotation rotation) {
        if (rotation == Rotation::None || !fs::exists(m_dir.Path("ftp.log")))
            return;
        const std::size_t end = history.find('\n', m_written == 0 ? 0 : m_written - 1);
        Write(history, end == npos ? history.size() : end + 1);
        fs::remove(m_dir.Path("ftp.log.1"));
        fs::remove(m_dir.Path("ftp.log.1.gz"));
        m_before = m_written;
        switch (rotation) {
        case Rotation::None:
            break;
        case Rotation::Rename:
            fs::rename(m_dir.Path("ftp.log"), m_dir.Path("ftp.log.1"));
            break;
        case Rotation::CopyTruncate:
            fs::copy_file(m_dir.Path("ftp.log"), m_dir.Path("ftp.log.1"));
            fs::resize_file(m_dir.Path("ftp.log"), 0);
            break;
        case Rotation::Compress:
            WriteGzip(m_dir.Path("ftp.log.1.gz"), ReadFile(m_dir.Path("ftp.log")));
            fs::remove(m_dir.Path("ftp.log"));
            break;
        }
        Append("ftp.log", "");
    }
    // The logs a cron job names, oldest first.
    std::vector<std::string> Logs() const {
        std::vector<std::string> logs;
        for (const char* name : {"ftp.log.1.gz", "ftp.log.1"})
            if (fs::exists(m_dir.Path(name)))
                logs.push_back(name);
        logs.push_back("ftp.log");
        return logs;
    }
    // Where the rotated log that Logs names ends in the history.
    std::size_t RotatedEnd() const { return m_before; }

private:
    void Append(const std::string& name, const std::string& bytes) {
        std::ofstream out(m_dir.Path(name), std::ios::binary | std::ios::app);
        out << bytes;
    }
    const CTempDir& m_dir;
    std::size_t m_written = 0;
    std::size_t m_before = 0;
};

CCliResult RunIn(const CTempDir& dir, const CForm& form, const std::vector<std::string>& logs,
                 bool withState) {
    std::vector<std::string> args = {"-q", "--format", form.format, "-o", "report"};
    if (form.saveNames)
        args.push_back("--save-names");
    if (withState) {
        args.push_back("--state");
        args.push_back("state");
    }
    args.insert(args.end(), logs.begin(), logs.end());
    return RunCli({.args = args, .workDir = dir.Root().string()});
}

// One run over the whole history, in logs of the same names as the last
// run's: the rotated one up to `rotatedEnd`, ftp.log the rest.
std::string ReportAtOnce(const std::string& history, std::size_t upTo, std::size_t rotatedEnd,
                         const std::vector<std::string>& logs, const CForm& form) {
    CTempDir dir;
    if (logs.size() == 2) {
        if (logs[0] == "ftp.log.1.gz")
            WriteGzip(dir.Path(logs[0]), history.substr(0, rotatedEnd));
        else
            dir.Write(logs[0], history.substr(0, rotatedEnd));
    }
    const std::size_t from = logs.size() == 2 ? rotatedEnd : 0;
    dir.Write("ftp.log", history.substr(from, upTo - from));
    const CCliResult result = RunIn(dir, form, logs, false);
    EXPECT_EQ(result.status, 0) << result.err;
    return WithoutWrittenTime(ReadFile(dir.Path("report")));
}

// Runs with a state over the history written in pieces ending at `cuts`,
// rotated before each piece as `rotations` says; after every run, its report
// is that of one run over what was written so far.
void ExpectSameAsAtOnce(const std::string& history, const std::vector<std::size_t>& cuts,
                        const std::vector<Rotation>& rotations, const CForm& form,
                        const std::string& label) {
    CTempDir dir;
    CServer server(dir);
    for (std::size_t step = 0; step < cuts.size(); ++step) {
        server.Rotate(history, rotations[step % rotations.size()]);
        server.Write(history, cuts[step]);
        const CCliResult result = RunIn(dir, form, server.Logs(), true);
        ASSERT_EQ(result.status, 0) << label << " step " << step << ": " << result.err;
        const std::size_t written = std::max(cuts[step], server.RotatedEnd());
        ASSERT_EQ(WithoutWrittenTime(ReadFile(dir.Path("report"))),
                  ReportAtOnce(history, written, server.RotatedEnd(), server.Logs(), form))
            << label << " step " << step << " (" << form.format << ")";
    }
}

// Cuts at random bytes, mid-line and at line ends alike, with every kind of
// rotation between the runs, in every form of the report.
TEST(ResumeTest, RandomPiecesAndRotationsGiveTheReportOfOneRun) {
    const std::string history = History(7, 1500);
    const std::vector<std::vector<Rotation>> schedules = {
        {Rotation::None},
        {Rotation::None, Rotation::Rename},
        {Rotation::CopyTruncate, Rotation::None},
        {Rotation::Compress, Rotation::None, Rotation::Rename},
    };
    std::mt19937 random(11);
    for (std::size_t s = 0; s < schedules.size(); ++s) {
        std::vector<std::size_t> cuts;
        for (int i = 0; i < 5; ++i)
            cuts.push_back(random() % history.size());
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(history.size());
        const CForm& form = kForms[s % std::size(kForms)];
        ExpectSameAsAtOnce(history, cuts, schedules[s], form, "schedule " + std::to_string(s));
    }
}

// The places where a run's end splits what belongs together: right after a
// connection line (its visitor comes in the next run), inside the visitor
// line, inside a CR LF, and no new bytes at all.
TEST(ResumeTest, CutsAtTheLookAheadAndInsideLineEnds) {
    const std::string history =
        CrLf({Connect(1, "10.0.0.1"), Login(1, "anonymous"), Connect(2, "10.0.0.2"),
              Connect(3, "10.0.0.2"), Sent(2, "/pub/a", 10), Close(3), Connect(4, "10.0.0.1"),
              Close(4), Connect(5, "10.0.0.1"), Login(5, "bob"), Sent(5, "/pub/b", 20)});
    const auto after = [&](int line) {
        std::size_t at = 0;
        for (int i = 0; i < line; ++i)
            at = history.find('\n', at) + 1;
        return at;
    };
    const struct {
        const char* name;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {"after a connection line", {after(1), after(3), after(7), history.size()}},
        {"inside the visitor line", {after(1) + 20, after(2) + 5, history.size()}},
        {"between CR and LF", {after(1) - 1, after(4) - 1, history.size()}},
        {"nothing new", {after(3), after(3), history.size(), history.size()}},
        {"a byte at a time",
         {after(1) - 9, after(1) - 8, after(1) - 2, after(1) - 1, after(1), after(1) + 1,
          history.size()}},
    };
    for (const auto& c : cases)
        for (const Rotation rotation : {Rotation::None, Rotation::Rename, Rotation::Compress})
            ExpectSameAsAtOnce(history, c.cuts, {Rotation::None, rotation}, {"json", true}, c.name);
}

// Two rotations between two runs, the older one compressed, with the line
// the first run held back finished in the log now rotated twice.
TEST(ResumeTest, SeveralRotationsAtOnce) {
    const std::string history = History(3, 600);
    const std::size_t a = history.size() / 4 + 3, b = history.find('\n', a) + 1,
                      c = history.find('\n', history.size() / 2) + 1;
    CTempDir dir;
    dir.Write("ftp.log", history.substr(0, a));
    const CForm form = {"json", true};
    ASSERT_EQ(RunIn(dir, form, {"ftp.log"}, true).status, 0);
    std::ofstream(dir.Path("ftp.log"), std::ios::binary | std::ios::app)
        << history.substr(a, b - a);
    WriteGzip(dir.Path("ftp.log.2.gz"), ReadFile(dir.Path("ftp.log")));
    fs::remove(dir.Path("ftp.log"));
    dir.Write("ftp.log.1", history.substr(b, c - b));
    dir.Write("ftp.log", history.substr(c));
    const std::vector<std::string> logs = {"ftp.log.2.gz", "ftp.log.1", "ftp.log"};
    for (int run = 0; run < 2; ++run) { // the second on unchanged logs
        ASSERT_EQ(RunIn(dir, form, logs, true).status, 0);
        CTempDir once;
        WriteGzip(once.Path("ftp.log.2.gz"), history.substr(0, b));
        once.Write("ftp.log.1", history.substr(b, c - b));
        once.Write("ftp.log", history.substr(c));
        ASSERT_EQ(RunIn(once, form, logs, false).status, 0);
        EXPECT_EQ(WithoutWrittenTime(ReadFile(dir.Path("report"))),
                  WithoutWrittenTime(ReadFile(once.Path("report"))))
            << "run " << run;
    }
}

// The visits of one server: whole kilobytes, so that sums in any order agree;
// every connection closed by the end.
std::string ServerLog(int first, const char* ownSite, const char* day) {
    std::string log;
    for (int i = first; i < first + 40; ++i)
        log += CrLf({Connect(i, i % 3 ? ownSite : "10.0.0.9", day),
                     Login(i, i % 4 ? "anonymous" : "user" + std::to_string(i % 5), day),
                     Sent(i, "/pub/f" + std::to_string(i % 7), 1024 * (1 + i % 9), day),
                     Received(i, "/in/g", 2048, i % 2 ? day : "11Jul97"), Close(i, day)});
    return log;
}

// One job per server writing a state, run by GNU parallel, then one merge:
// the report of the servers' logs read one after another, as their sites,
// totals, names and days add up.
TEST(ResumeTest, StatesOfSeveralServersMergeIntoOneReport) {
    CTempDir dir;
    dir.Write("a.log", ServerLog(1, "10.0.0.1", "08Jul97"));
    dir.Write("b.log", ServerLog(1001, "10.0.0.2", "09Jul97"));
    dir.Write("c.log", ServerLog(2001, "10.0.0.1", "10Jul97"));
    const std::string jobs = "cd '" + dir.Root().string() + "' && " + ORVELLE_PARALLEL + " '" +
                             ORVELLE_CLI +
                             "' -q --save-names --state {.}.state -o {.}.json {} ::: a.log "
                             "b.log c.log";
    ASSERT_EQ(std::system(jobs.c_str()), 0) << jobs;
    for (const CForm& form : kForms) {
        if (!form.saveNames && std::string(form.format) != "text")
            continue;
        const CCliResult merged = RunCli({.args = {"-q", "--merge", "--format", form.format, "-o",
                                                   "merged", "a.state", "b.state", "c.state"},
                                          .workDir = dir.Root().string()});
        ASSERT_EQ(merged.status, 0) << merged.err;
        const CCliResult once = RunCli({.args = {"-q", "--save-names", "--format", form.format,
                                                 "-o", "once", "a.log", "b.log", "c.log"},
                                        .workDir = dir.Root().string()});
        ASSERT_EQ(once.status, 0) << once.err;
        EXPECT_EQ(WithoutWrittenTime(ReadFile(dir.Path("merged"))),
                  WithoutWrittenTime(ReadFile(dir.Path("once"))))
            << form.format;
    }
    // States of other settings do not add up.
    ASSERT_EQ(RunCli({.args = {"-q", "--state", "d.state", "-o", "d.txt", "a.log"},
                      .workDir = dir.Root().string()})
                  .status,
              0);
    const CCliResult refused =
        RunCli({.args = {"-q", "--merge", "-o", "merged", "a.state", "d.state"},
                .workDir = dir.Root().string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("other settings"), npos) << refused.err;
}

// A merge counts by the settings its states were saved with: their site
// filter, file names and date window are the merged report's, as they are
// the report of the logs read at once with the same options.
TEST(ResumeTest, AMergeReportsTheFiltersOfItsStates) {
    CTempDir dir;
    dir.Write("a.log", ServerLog(1, "10.0.0.1", "08Jul97"));
    dir.Write("b.log", ServerLog(1001, "10.0.0.2", "09Jul97"));
    dir.Write("c.log", ServerLog(2001, "10.0.0.1", "10Jul97"));
    const std::vector<std::string> filters = {"-q",     "--save-names", "--site", "10.0.0.1",
                                              "--from", "07/09/1997",   "--to",   "07/10/1997"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), filters.begin(), filters.end());
        return args;
    };
    for (const std::string name : {"a", "b", "c"})
        ASSERT_EQ(
            RunCli({.args = with({"--state", name + ".state", "-o", name + ".json", name + ".log"}),
                    .workDir = dir.Root().string()})
                .status,
            0);
    for (const std::string format : {"text", "json"}) {
        const CCliResult merged = RunCli({.args = {"-q", "--merge", "--format", format, "-o",
                                                   "merged", "a.state", "b.state", "c.state"},
                                          .workDir = dir.Root().string()});
        ASSERT_EQ(merged.status, 0) << merged.err;
        const CCliResult once =
            RunCli({.args = with({"--format", format, "-o", "once", "a.log", "b.log", "c.log"}),
                    .workDir = dir.Root().string()});
        ASSERT_EQ(once.status, 0) << once.err;
        const std::string report = WithoutWrittenTime(ReadFile(dir.Path("once")));
        EXPECT_NE(report.find(format == "text" ? "From : Wednesday, July, 09, 1997."
                                               : "\"from\": \"1997-07-09\""),
                  npos)
            << report;
        EXPECT_EQ(WithoutWrittenTime(ReadFile(dir.Path("merged"))), report) << format;
    }
}

// The figures by the time of day are a state's from its first run on, or
// never: a state begun by a text report gives a later page none of them
// (not those of the part read since), and one begun by a JSON report keeps
// them through text runs, as one run over everything has them.
TEST(ResumeTest, AStateHoldsTheFiguresByTheTimeOfDayFromItsFirstRunOn) {
    CTempDir dir;
    const std::string log = ServerLog(1, "10.0.0.1", "08Jul97");
    const std::string first = log.substr(0, log.find('\n', log.size() / 2) + 1);
    dir.Write("all.log", log);
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "-q");
        const CCliResult result = RunCli({.args = args, .workDir = dir.Root().string()});
        EXPECT_EQ(result.status, 0) << result.err;
    };
    run({"-o", "once.json", "all.log"});
    const std::string once = WithoutWrittenTime(ReadFile(dir.Path("once.json")));
    ASSERT_NE(once.find("\"hours\""), npos);
    for (const std::string begun : {"r.txt", "r.json"}) {
        SCOPED_TRACE(begun);
        fs::remove(dir.Path("s.state"));
        dir.Write("x.log", first);
        run({"--state", "s.state", "-o", begun, "x.log"});
        dir.Write("x.log", log);
        run({"--state", "s.state", "-o", "r.txt", "x.log"});
        dir.Write("x.log", log + ServerLog(1001, "10.0.0.1", "09Jul97"));
        run({"--state", "s.state", "-o", "page.json", "x.log"});
        run({"-o", "whole.json", "x.log"});
        const std::string page = WithoutWrittenTime(ReadFile(dir.Path("page.json")));
        if (begun == "r.json") {
            EXPECT_EQ(page, WithoutWrittenTime(ReadFile(dir.Path("whole.json"))));
        } else {
            EXPECT_EQ(page.find("\"hours\""), npos);
            EXPECT_EQ(page.find("\"transfers\""), npos);
        }
    }
}

// Waits until the report at `path` is `expected` but for the time it was
// written; false when it has not become so in half a minute.
bool Becomes(const std::string& path, const std::string& expected) {
    for (int i = 0; i < 300; ++i) {
        if (fs::exists(path) && WithoutWrittenTime(ReadFile(path)) == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The page of a run over `logs` (name and text, in order) at once, as
// --follow writes it between its runs (reloading itself) or at its end.
std::string PageOf(const std::vector<std::pair<std::string, std::string>>& logs, bool reloading) {
    CTempDir once;
    std::vector<std::string> names;
    for (const auto& [name, text] : logs) {
        once.Write(name, text);
        names.push_back(name);
    }
    EXPECT_EQ(RunIn(once, {"html", true}, names, false).status, 0);
    std::string page = WithoutWrittenTime(ReadFile(once.Path("report")));
    if (reloading)
        page.insert(page.find("<title>"), "<meta http-equiv=\"refresh\" content=\"1\">\n");
    return page;
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// --follow counts what the log appends and rewrites its page, which reloads
// itself, only when something was appended; renamed away, the old file is
// read to its end before the new one, also what the server wrote to it after
// the rename; the last page on SIGTERM.
TEST(ResumeTest, FollowCountsWhatTheLogAppends) {
    const std::string history = History(5, 400);
    const auto lineEndAfter = [&](std::size_t at) { return history.find('\n', at) + 1; };
    const std::size_t a = history.size() / 4 + 7, b = lineEndAfter(history.size() / 2),
                      c = lineEndAfter(3 * history.size() / 4);
    CTempDir dir;
    dir.Write("ftp.log", history.substr(0, a));
    CCliChild child({.args = {"-q", "--follow", "--interval", "1", "--save-names", "--format",
                              "html", "-o", "report", "ftp.log"},
                     .workDir = dir.Root().string()});
    ASSERT_TRUE(Becomes(dir.Path("report"), PageOf({{"ftp.log", history.substr(0, a)}}, true)));
    // Quiet: the page, replaced whole by each run, stays the same file.
    const auto written = IdentifyFile(dir.Path("report"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(IdentifyFile(dir.Path("report")), written) << "rewritten while the log was quiet";
    Append(dir.Path("ftp.log"), history.substr(a, b - a));
    ASSERT_TRUE(Becomes(dir.Path("report"), PageOf({{"ftp.log", history.substr(0, b)}}, true)));
    // Renamed away, written to by the server still, then started anew.
    fs::rename(dir.Path("ftp.log"), dir.Path("ftp.log.1"));
    Append(dir.Path("ftp.log.1"), history.substr(b, c - b));
    dir.Write("ftp.log", history.substr(c));
    ASSERT_TRUE(Becomes(
        dir.Path("report"),
        PageOf({{"ftp.log.1", history.substr(0, c)}, {"ftp.log", history.substr(c)}}, true)));
    child.Signal(SIGTERM);
    const CCliResult result = child.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(WithoutWrittenTime(ReadFile(dir.Path("report"))),
              PageOf({{"ftp.log", history}}, false));
}

// A state that cannot be gone on from leaves everything as it was: the state
// file, the report, and the exit status says so.
TEST(ResumeTest, AStateThatCannotBeUsedIsRefusedAndLeftAsItWas) {
    CTempDir dir;
    const std::string log = CrLf({Connect(1, "10.0.0.1"), Login(1, "bob"), Close(1)});
    dir.Write("ftp.log", log);
    ASSERT_EQ(RunIn(dir, {"text", false}, {"ftp.log"}, true).status, 0);
    const std::string good = ReadFile(dir.Path("state"));
    std::string newer = good;
    const std::string key = "\x67version\x01";
    ASSERT_NE(newer.find(key), npos);
    newer[newer.find(key) + key.size() - 1] = '\x02';
    const struct {
        const char* name;
        std::string state;
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), {}, "it is damaged"},
        {"empty", "", {}, "not a state file"},
        {"a log", log, {}, "not a state file"},
        {"of a newer version", newer, {}, "version 2"},
        {"other settings", good, {"--site", "10.0.0.1"}, "other settings"},
        {"standard input", good, {"-"}, "standard input"},
        {"a folder as the log", good, {"."}, "is none"},
    };
    for (const auto& c : cases) {
        dir.Write("state", c.state);
        dir.Write("report", "old report");
        std::vector<std::string> args = {"-q", "--state", "state", "-o", "report"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        if (c.extra.empty() || c.extra[0].find_first_of("-.") != 0)
            args.push_back("ftp.log");
        const CCliResult result = RunCli({.args = args, .workDir = dir.Root().string()});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), npos) << c.name << ": " << result.err;
        EXPECT_EQ(ReadFile(dir.Path("state")), c.state) << c.name;
        EXPECT_EQ(ReadFile(dir.Path("report")), "old report") << c.name;
    }
    // A state named as the report would take its place, a report written over
    // a state would lose its counts, and a state merged twice would be
    // counted twice, however they are spelled.
    const struct {
        const char* name;
        bool saved; // whether the state is there before the run
        std::vector<std::string> args;
        const char* message;
    } same[] = {
        {"a saved state as the report",
         true,
         {"--state", "state", "-o", "state", "ftp.log"},
         "The state file is state : state"},
        {"a new state at the report's path",
         false,
         {"--state", "./state", "-o", "state", "ftp.log"},
         "The state file is state : ./state"},
        {"a merge onto one of its states",
         true,
         {"--merge", "-o", "./state", "state"},
         "The report file is the state file : ./state"},
        {"a merge of one state named twice",
         true,
         {"--merge", "-o", "merged", "state", "./state"},
         "The state ./state is named more than once; nothing written"},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.Path("state"));
        if (c.saved)
            dir.Write("state", good);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CCliResult result = RunCli({.args = args, .workDir = dir.Root().string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string("orvelle-cli: ") + c.message + "\n");
        // The saved state stays; a new one leaves the report that the run wrote.
        const std::string after = ReadFile(dir.Path("state"));
        if (c.saved)
            EXPECT_EQ(after, good);
        else
            EXPECT_EQ(after.rfind("______", 0), 0u) << after;
    }
}

} // namespace
} // namespace orvelle
