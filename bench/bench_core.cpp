// orvelle-bench: the hot paths of the analysis, measured on logs written by orvelle-genlog.
//
//   Decode/...       each CLogLine question on the lines a run asks it about, and the mix of
//                    questions a run asks of a typical log (Decode/Mix)
//   DateWindow/...   the date test of every line while a date filter is on
//   Read/...         CLogFile::ReadLine over a whole generated file, and the blocks of whole
//                    lines that the run's reader threads take and decode (Read/Blocks, on
//                    one thread)
//   Accumulate/...   CAnalyzerDlg::AccumulateLine over a whole log, with the reads it needs
//   Run/...          a whole RunAnalysis: read, count, write the report, free the lists
//   Scale/...        whole runs over logs whose state keeps growing: connections that never
//                    close, one site with ever more distinct file names; the cost must grow
//                    linearly with the size (the fitted complexity is printed)
//   State/...        a saved state (docs/state.md) beside the run that wrote it: loading the
//                    file into a run's figures, and encoding and writing it, on the
//                    realistic log of bench/compare.sh and on a log of a million distinct
//                    file names
//   Median/...       the median of a site's transfer rates, by the values' bits and by the
//                    plain selection, over rates as the generator's logs give them
//   Names/...        whole runs with file names counted over logs of one site whose names
//                    were chosen to share the slots of the name table: under the table's
//                    former fixed hash, and under the keyed hash with a key known to the one
//                    who chose them; against ordinary names of the same lengths. The run
//                    draws its own key, so chosen names must cost about what ordinary ones
//                    do; .../keyKnown gives the run the key the names were chosen for, to
//                    show what they would cost if the key were known
//
// The logs are generated once per process into a temporary folder that is removed at the end,
// or into $ORVELLE_BENCH_DIR, where they are kept and reused by later runs (the generator is
// deterministic, and each file is named after the options that wrote it).
//
// Besides the options of Google Benchmark, one option of its own:
//   --orvelle_tiny   tiny logs everywhere: checks in a second that every benchmark still runs
//                    (the figures mean nothing then)

#include "logline/LogLine.h"
#include "platform/Hash.h"
#include "read/LinePipeline.h"
#include "read/LogFile.h"
#include "run/AnalyzerDlg.h"
#include "run/RunState.h"
#include "stats/Median.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orvelle;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Sizes of the inputs.

struct CSizes {
    // The typical log: several sites, many connections open at once, seven days.
    std::string typicalLog = "--lines 200000 --sites 5 --open 200 --files 2000";
    std::vector<std::int64_t> neverClose = {125000, 250000, 500000, 1000000};
    std::vector<std::int64_t> distinctFiles = {12500, 25000, 50000, 100000};
    // Names/...: distinct names, the low bits of the hash that they share, and how often
    // each is downloaded.
    int chosenNames = 20000;
    int sharedBits = 14;
    int downloadsPerName = 5;
    // Median/...: the rates of a site of the realistic log of a gibibyte, about.
    std::vector<std::int64_t> medianCounts = {50000, 500000};
    // State/...: the logs whose states are loaded and written, by a short name.
    std::vector<std::pair<std::string, std::string>> stateLogs = {
        {"realistic",
         "--seed 1 --sites 8 --open 1000 --files 2000 --start 07/07/1997 --days 30 --size 1G"},
        {"names1M", "--distinct-files 1000000"},
    };
};

CSizes g_sizes;

// The days the typical log spans (the generator's default start and length), as the date
// fields of the dialog take them: a filter that lets every line through, so that a filtered
// run does the same counting as an unfiltered one and differs only by the date tests.
constexpr const char* kFromMonth = "07";
constexpr const char* kFromDay = "07";
constexpr const char* kFromYear = "1997";
constexpr const char* kToMonth = "07";
constexpr const char* kToDay = "13";
constexpr const char* kToYear = "1997";

// ---------------------------------------------------------------------------------------------
// Generated logs.

class CLogStore {
public:
    CLogStore() {
        if (const char* dir = std::getenv("ORVELLE_BENCH_DIR"); dir && *dir) {
            m_dir = dir;
            fs::create_directories(m_dir);
        } else {
            std::string pattern = (fs::temp_directory_path() / "orvelle-bench.XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                std::perror("orvelle-bench: mkdtemp");
                std::exit(1);
            }
            m_dir = pattern;
            m_temporary = true;
        }
        const char* genlog = std::getenv("ORVELLE_GENLOG");
        m_genlog = genlog && *genlog ? genlog : ORVELLE_GENLOG;
    }
    ~CLogStore() {
        if (m_temporary) {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
        }
    }
    CLogStore(const CLogStore&) = delete;
    CLogStore& operator=(const CLogStore&) = delete;

    // The path of the log that orvelle-genlog writes with `options`; written on first use.
    const std::string& Log(const std::string& options) {
        if (const auto found = m_logs.find(options); found != m_logs.end())
            return found->second;
        std::string name = "log";
        for (const char c : options)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        const fs::path path = m_dir / (name + ".log");
        if (!fs::exists(path)) {
            const fs::path partial = m_dir / (name + ".partial");
            const std::string command =
                "'" + m_genlog + "' " + options + " -o '" + partial.string() + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "orvelle-bench: failed: %s\n", command.c_str());
                std::exit(1);
            }
            fs::rename(partial, path);
        }
        return m_logs.emplace(options, path.string()).first->second;
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

private:
    fs::path m_dir;
    bool m_temporary = false;
    std::string m_genlog;
    std::map<std::string, std::string> m_logs;
};

CLogStore& Store() {
    static CLogStore store;
    return store;
}

// Lines of the typical log, by the questions a run asks about them. A run decodes each line
// right after reading it, while it is in the cache, so the decoding benchmarks work on samples
// that stay in the cache too: a stretch of consecutive lines from the middle of the log, and
// the first lines of each kind from there on.
struct CLines {
    std::vector<CLogLine> all;         // consecutive lines, every kind
    std::vector<CLogLine> serverLines; // "[5]": connection and closing lines
    std::vector<CLogLine> logins;      // the line after a connection line
    std::vector<CLogLine> closings;    // "[5] ... Closing connection"
    std::vector<CLogLine> sent;        // "[3] ... Sent file ..."
    std::vector<CLogLine> received;    // "[4] ... Received file ..."
    std::vector<CLogLine> transfers;   // sent and received
};

constexpr std::size_t kSampleLines = 4000;
constexpr std::size_t kSampleOfKind = 2000;

const CLines& TypicalLines() {
    static const CLines lines = [] {
        std::vector<std::string> log;
        CLogFile file;
        if (!file.Open(Store().Log(g_sizes.typicalLog))) {
            std::fprintf(stderr, "orvelle-bench: cannot open the typical log\n");
            std::exit(1);
        }
        while (file.HasMoreText())
            log.emplace_back(file.ReadLine());
        CLines result;
        const std::size_t middle = log.size() / 2;
        const auto add = [](std::vector<CLogLine>& sample, std::string_view text) {
            if (sample.size() < kSampleOfKind)
                sample.emplace_back(text);
        };
        for (std::size_t n = 0; n < log.size(); ++n) {
            const std::size_t i = (middle + n) % log.size(); // round to the start
            const std::string_view text = log[i];
            if (result.all.size() < kSampleLines)
                result.all.emplace_back(text);
            if (text.starts_with("[5]")) {
                add(result.serverLines, text);
                if (text.find("(Local address") != std::string_view::npos) {
                    if (i + 1 < log.size())
                        add(result.logins, log[i + 1]);
                } else if (text.find("Closing connection") != std::string_view::npos) {
                    add(result.closings, text);
                }
            } else if (text.starts_with("[3]") && text.find("Sent file") != text.npos) {
                add(result.sent, text);
                add(result.transfers, text);
            } else if (text.starts_with("[4]") && text.find("Received file") != text.npos) {
                add(result.received, text);
                add(result.transfers, text);
            }
        }
        return result;
    }();
    return lines;
}

std::int64_t TotalBytes(const std::vector<CLogLine>& lines) {
    std::int64_t bytes = 0;
    for (const CLogLine& line : lines)
        bytes += static_cast<std::int64_t>(line.m_text.size()) + 2; // with its CR LF
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// The window of a benchmarked run: the filter settings and the date fields, nothing drawn.

class CBenchWindow final : public CAnalyzerWindow {
public:
    CBenchWindow(bool saveNames, bool dateFilter) : m_saveNames(saveNames) {
        m_noDateFilter = !dateFilter;
        m_texts = {{ControlId::FromMonth, kFromMonth}, {ControlId::FromDay, kFromDay},
                   {ControlId::FromYear, kFromYear},   {ControlId::ToMonth, kToMonth},
                   {ControlId::ToDay, kToDay},         {ControlId::ToYear, kToYear}};
    }

    bool IsChecked(ControlId id) override {
        switch (id) {
        case ControlId::AllSites:
            return true;
        case ControlId::SaveNames:
            return m_saveNames;
        case ControlId::NoDateFilter:
            return m_noDateFilter;
        default:
            return false;
        }
    }
    std::string GetControlText(ControlId id, std::size_t maxChars) override {
        const auto found = m_texts.find(id);
        return found == m_texts.end() ? std::string() : found->second.substr(0, maxChars);
    }
    void EnableControl(ControlId, bool) override {}
    void UpdateData(const std::string&, const std::string&, const std::string&) override {}
    void SetProgressRange(std::uint16_t) override {}
    void SetProgressStep(int) override {}
    void SetProgressPos(std::uint16_t) override {}
    void StepProgress() override {}
    void ShowMessage(const std::string& text) override { m_lastMessage = text; }
    void DispatchPendingMessage() override {}
    bool OnIdle(long) override { return false; }
    bool GetCursorPos(CPoint&) override { return false; }
    void SetCursorPos(CPoint) override {}
    CRect GetControlRect(ControlId) override { return {}; }
    void UpdateWindow() override {}

    std::string m_lastMessage;

private:
    bool m_saveNames;
    bool m_noDateFilter;
    std::map<ControlId, std::string> m_texts;
};

// ---------------------------------------------------------------------------------------------
// Line decoding.

using CLineKind = std::vector<CLogLine> CLines::*;

template <typename Question>
void DecodeLines(benchmark::State& state, CLineKind kind, Question question) {
    const std::vector<CLogLine>& lines = TypicalLines().*kind;
    if (lines.empty()) {
        state.SkipWithError("the log has no line of this kind");
        return;
    }
    for (auto _ : state) {
        for (const CLogLine& line : lines)
            benchmark::DoNotOptimize(question(line));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
}

template <typename Question>
void RegisterDecode(const char* name, CLineKind kind, Question question) {
    benchmark::RegisterBenchmark(name, DecodeLines<Question>, kind, question);
}

// The questions a filtered run with file names asks of each line of a typical log, in the
// order in which the date window and the accumulation ask them.
void DecodeMix(benchmark::State& state) {
    const std::vector<CLogLine>& lines = TypicalLines().all;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const CLogLine& x = lines[i];
            sum += x.GetYear() + x.GetMonth() + x.GetDay();
            const std::string_view tag = x.GetTag();
            if (tag == "[5]") {
                const std::string_view address = x.GetLocalAddress();
                if (!address.empty()) {
                    sum += static_cast<std::int64_t>(address.size()) +
                           x.GetConnectionNumber().value_or(0);
                    // The visitor is classified by the line read ahead.
                    if (i + 1 < lines.size())
                        sum += static_cast<std::int64_t>(lines[i + 1].GetLoginKind());
                } else if (x.IsClosingConnection()) {
                    sum += x.GetConnectionNumber().value_or(0);
                }
            } else if (tag == "[3]" ? x.IsSentFile() : tag == "[4]" && x.IsReceivedFile()) {
                sum += x.GetConnectionNumber().value_or(0);
                sum += static_cast<std::int64_t>(x.GetTransferSize());
                if (tag == "[3]")
                    sum += static_cast<std::int64_t>(x.GetSentFileName().size());
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
}

void RegisterDecodeBenchmarks() {
    // Every question on the lines that a run asks it about.
    RegisterDecode("Decode/GetTag/all", &CLines::all, [](const CLogLine& x) { return x.GetTag(); });
    RegisterDecode("Decode/GetConnectionNumber/all", &CLines::all,
                   [](const CLogLine& x) { return x.GetConnectionNumber(); });
    RegisterDecode("Decode/GetLocalAddress/server", &CLines::serverLines,
                   [](const CLogLine& x) { return x.GetLocalAddress(); });
    RegisterDecode("Decode/IsClosingConnection/closing", &CLines::closings,
                   [](const CLogLine& x) { return x.IsClosingConnection(); });
    RegisterDecode("Decode/IsSentFile/sent", &CLines::sent,
                   [](const CLogLine& x) { return x.IsSentFile(); });
    RegisterDecode("Decode/IsReceivedFile/received", &CLines::received,
                   [](const CLogLine& x) { return x.IsReceivedFile(); });
    RegisterDecode("Decode/GetTransferSize/transfer", &CLines::transfers,
                   [](const CLogLine& x) { return x.GetTransferSize(); });
    RegisterDecode("Decode/GetLoginKind/login", &CLines::logins,
                   [](const CLogLine& x) { return x.GetLoginKind(); });
    RegisterDecode("Decode/GetSentFileName/sent", &CLines::sent,
                   [](const CLogLine& x) { return x.GetSentFileName(); });
    RegisterDecode("Decode/GetDate/all", &CLines::all, [](const CLogLine& x) {
        return x.GetYear() * 10000 + x.GetMonth() * 100 + x.GetDay();
    });
    benchmark::RegisterBenchmark("Decode/Mix/all", DecodeMix);
    // All the facts at once, as a run asks them of each line with a tag that has any.
    RegisterDecode("Decode/Facts/all", &CLines::all, [](const CLogLine& x) {
        return HasFactsTag(x.m_text) ? DecodeLine(x.m_text).kind : LineKind::Other;
    });
    RegisterDecode("Decode/Facts/sent", &CLines::sent,
                   [](const CLogLine& x) { return DecodeLine(x.m_text).kilobytes; });
}

// ---------------------------------------------------------------------------------------------
// The date window.

void DateWindowTest(benchmark::State& state) {
    const CLines& lines = TypicalLines();
    CBenchWindow window(false, true);
    CAnalyzerDlg dialog(window);
    CRunSettings settings;
    if (!dialog.ReadControls(settings)) {
        state.SkipWithError(("date fields refused: " + window.m_lastMessage).c_str());
        return;
    }
    dialog.LoadRunSettings(settings);
    std::int64_t inside = 0;
    for (auto _ : state) {
        for (const CLogLine& line : lines.all)
            inside += dialog.IsInDateWindow(line);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.all.size()));
}

// ---------------------------------------------------------------------------------------------
// Reading.

void ReadView(benchmark::State& state) {
    const std::string& path = Store().Log(g_sizes.typicalLog);
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        CLogFile file;
        if (!file.Open(path)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        while (file.HasMoreText()) {
            const std::string_view line = file.ReadLine();
            benchmark::DoNotOptimize(line.data());
            ++lines;
        }
        bytes += static_cast<std::int64_t>(file.GetPosition());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(lines);
}

// The form the run driver uses: into the text of one CLogLine, whose storage is reused.
void ReadIntoLine(benchmark::State& state) {
    const std::string& path = Store().Log(g_sizes.typicalLog);
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    CLogLine line;
    for (auto _ : state) {
        CLogFile file;
        if (!file.Open(path)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        while (file.HasMoreText()) {
            file.ReadLine(line.m_text);
            benchmark::DoNotOptimize(line.m_text.data());
            ++lines;
        }
        bytes += static_cast<std::int64_t>(file.GetPosition());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(lines);
}

// What one reader thread of a run does: blocks of whole lines, their line ends and records.
void ReadBlocks(benchmark::State& state) {
    const std::string& path = Store().Log(g_sizes.typicalLog);
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    CLineBlock block;
    CDateFilter all;
    for (auto _ : state) {
        CLogFile file;
        if (!file.Open(path)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        while (file.ReadBlock(block.m_text)) {
            block.Decode(all);
            benchmark::DoNotOptimize(block.m_records.data());
            lines += static_cast<std::int64_t>(block.GetLineCount());
        }
        bytes += static_cast<std::int64_t>(file.GetPosition());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(lines);
}

// ---------------------------------------------------------------------------------------------
// Accumulation: the read loop of a run without its window traffic, progress and report. The
// accumulation reads the line after every connection line from the hub's log file, so the
// lines come from the file too; Read/IntoLine is the share of the reading.

void Accumulate(benchmark::State& state) {
    const bool saveNames = state.range(0) != 0;
    const std::string& path = Store().Log(g_sizes.typicalLog);
    CBenchWindow window(saveNames, false);
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = std::make_unique<CAnalyzerDlg>(window);
        CRunSettings settings;
        dialog->ReadControls(settings);
        dialog->LoadRunSettings(settings);
        if (!dialog->m_logFile.Open(path)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        state.ResumeTiming();
        CLogLine line;
        while (dialog->m_logFile.HasMoreText()) {
            dialog->m_logFile.ReadLine(line.m_text);
            dialog->AccumulateLine(line);
            ++lines;
        }
        bytes += static_cast<std::int64_t>(dialog->m_logFile.GetPosition());
        benchmark::DoNotOptimize(dialog->m_sites.GetCount());
        state.PauseTiming();
        dialog.reset(); // the records are freed outside the measurement
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(lines); // lines read by the loop, not those read ahead
}

// ---------------------------------------------------------------------------------------------
// Whole runs.

// One RunAnalysis of `path`; false, with the reason in `error`, when it did not complete.
bool RunOnce(const std::string& path, bool saveNames, bool dateFilter, std::string& error,
             std::uint64_t* linesRead = nullptr, const CHashKey* key = nullptr) {
    CBenchWindow window(saveNames, dateFilter);
    CAnalyzerDlg dialog(window);
    if (key)
        dialog.m_hashKeySource = [key] { return *key; };
    dialog.m_clock = [] { return std::time_t{0}; };
    CRunSettings settings;
    settings.logPaths = {path};
    settings.reportPath = Store().Path("report.txt");
    dialog.RunFromControls(settings);
    if (dialog.GetOutcome() != RunOutcome::Completed) {
        error = "the run did not complete: " + window.m_lastMessage;
        return false;
    }
    if (linesRead)
        *linesRead = dialog.GetSummary().linesRead + dialog.GetSummary().linesConsumedByLookAhead;
    return true;
}

void RunWhole(benchmark::State& state, const std::string& path, bool saveNames, bool dateFilter,
              const CHashKey* key = nullptr) {
    std::int64_t lines = 0;
    std::string error;
    for (auto _ : state) {
        std::uint64_t read = 0;
        if (!RunOnce(path, saveNames, dateFilter, error, &read, key)) {
            state.SkipWithError(error.c_str());
            return;
        }
        lines += static_cast<std::int64_t>(read);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
    state.SetItemsProcessed(lines);
}

void Run(benchmark::State& state) {
    RunWhole(state, Store().Log(g_sizes.typicalLog), state.range(0) != 0, state.range(1) != 0);
}

void ScaleNeverClose(benchmark::State& state) {
    const std::string& path =
        Store().Log("--never-close --connections " + std::to_string(state.range(0)));
    RunWhole(state, path, true, false);
    state.SetComplexityN(state.range(0));
}

void ScaleDistinctFiles(benchmark::State& state) {
    const std::string& path = Store().Log("--distinct-files " + std::to_string(state.range(0)));
    RunWhole(state, path, true, false);
    state.SetComplexityN(state.range(0));
}

// ---------------------------------------------------------------------------------------------
// Saved states.

// The state that a run with names counted leaves of the log `options` writes; made on first
// use.
const std::string& StateOf(const std::string& options) {
    static std::map<std::string, std::string> states;
    if (const auto found = states.find(options); found != states.end())
        return found->second;
    const std::string& log = Store().Log(options);
    const std::string path = log + ".state";
    fs::remove(path);
    CBenchWindow window(true, false);
    CAnalyzerDlg dialog(window);
    CRunSettings settings;
    settings.logPaths = {log};
    settings.reportPath = Store().Path("report.txt");
    settings.statePath = path;
    dialog.RunFromControls(settings);
    if (dialog.GetOutcome() != RunOutcome::Completed) {
        std::fprintf(stderr, "orvelle-bench: no state of %s: %s\n", log.c_str(),
                     window.m_lastMessage.c_str());
        std::exit(1);
    }
    return states.emplace(options, path).first->second;
}

// The whole run over the log, with names counted and no state: what the state's costs are
// set against.
void StateRun(benchmark::State& state, const std::string& options) {
    RunWhole(state, Store().Log(options), true, false);
}

// Reading the state file and putting its figures into a run that has just started.
void StateLoad(benchmark::State& state, const std::string& options) {
    const std::string& path = StateOf(options);
    for (auto _ : state) {
        auto stats = std::make_unique<CAccumulator>();
        stats->Start(CHashKey::Random());
        CRunState saved;
        std::string error;
        if (!saved.Load(path, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        saved.Restore(*stats);
        benchmark::DoNotOptimize(stats->m_sites.GetCount());
        state.PauseTiming();
        stats.reset(); // the records are freed outside the measurement
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

// Encoding the figures of a run and writing them to a file.
void StateSave(benchmark::State& state, const std::string& options) {
    const std::string& path = StateOf(options);
    CAccumulator stats;
    stats.Start(CHashKey::Random());
    CRunState saved;
    std::string error;
    if (!saved.Load(path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    saved.Restore(stats);
    const std::string copy = path + ".written";
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> encoded =
            EncodeState(saved.GetSettings(), saved.GetLogs(), saved.GetLines(), stats);
        std::error_code failure;
        if (!SaveStateFile(copy, encoded, failure)) {
            state.SkipWithError(failure.message().c_str());
            return;
        }
        bytes += static_cast<std::int64_t>(encoded.size());
    }
    fs::remove(copy);
    state.SetBytesProcessed(bytes);
}

// ---------------------------------------------------------------------------------------------
// File names chosen against the name table's hash.

// The hash that the name table used before its hash had a key: anyone could compute it.
std::uint64_t FormerHash(std::string_view text) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const auto mix = [](std::uint64_t hash, std::uint64_t chunk) {
        hash = (hash ^ chunk) * kMultiplier;
        return hash ^ (hash >> 29);
    };
    const auto word = [&](std::size_t at) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + at, 8);
        return chunk;
    };
    std::uint64_t hash = text.size() * kMultiplier;
    if (text.size() >= 8) {
        std::size_t i = 0;
        for (; i + 8 < text.size(); i += 8)
            hash = mix(hash, word(i));
        hash = mix(hash, word(text.size() - 8));
    } else {
        std::uint64_t tail = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            tail |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        hash = mix(hash, tail);
    }
    hash *= kMultiplier;
    return hash ^ (hash >> 32);
}

// The key that the names of Names/craftedForKnownKey were chosen for.
constexpr CHashKey kKnownKey{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};

enum class NameChoice { Ordinary, FormerHash, KnownKey };

// A log of one site and one connection that downloads each of the names in turn, again and
// again. Ordinary names are numbered in turn; chosen ones are the first numbers whose hash has
// the same low bits as every other chosen name's, and so the same slot in any table of up to
// 2^sharedBits slots.
std::string NamesLog(NameChoice choice) {
    const char* const kinds[] = {"ordinary", "former", "known"};
    const std::string path = Store().Path("names-" + std::string(kinds[int(choice)]) + "-" +
                                          std::to_string(g_sizes.chosenNames) + "-" +
                                          std::to_string(g_sizes.sharedBits) + ".log");
    if (fs::exists(path))
        return path;
    const std::uint64_t mask = (std::uint64_t{1} << g_sizes.sharedBits) - 1;
    std::vector<std::string> names;
    std::uint64_t candidate = 0;
    const auto nameOf = [](std::uint64_t number) {
        std::string name = std::to_string(number);
        return "/pub/files/" + std::string(12 - std::min<std::size_t>(name.size(), 12), '0') +
               name + ".zip";
    };
    while (names.size() < static_cast<std::size_t>(g_sizes.chosenNames)) {
        std::string name = nameOf(candidate++);
        const std::uint64_t hash = choice == NameChoice::FormerHash ? FormerHash(name)
                                   : choice == NameChoice::KnownKey ? HashText(kKnownKey, name)
                                                                    : 0;
        if ((hash & mask) == 0)
            names.push_back(std::move(name));
    }
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        std::perror("orvelle-bench: names log");
        std::exit(1);
    }
    const char* const prefix = "Tue 08Jul97 10:15:32 (000017) ";
    std::fprintf(file, "[5] %sconnected (Local address 192.168.0.10)\r\n", prefix);
    std::fprintf(file, "[1] %sAnonymous login from IP 204.71.200.3\r\n", prefix);
    for (int round = 0; round < g_sizes.downloadsPerName; ++round)
        for (const std::string& name : names)
            std::fprintf(file, "[3] %sSent file %s successfully (2 sec - 20480 bytes)\r\n", prefix,
                         name.c_str());
    std::fprintf(file, "[5] %sClosing connection\r\n", prefix);
    if (std::fclose(file) != 0) {
        std::perror("orvelle-bench: names log");
        std::exit(1);
    }
    fs::rename(partial, path);
    return path;
}

void Names(benchmark::State& state, NameChoice choice, bool keyKnown) {
    static std::map<NameChoice, std::string> logs;
    if (!logs.count(choice))
        logs[choice] = NamesLog(choice);
    RunWhole(state, logs[choice], true, false, keyKnown ? &kKnownKey : nullptr);
}

// Bytes of up to ten million over one to 3000 seconds, as the generator's transfers.
std::vector<double> SomeRates(std::size_t count) {
    std::mt19937_64 random(7);
    std::vector<double> rates(count);
    for (double& rate : rates)
        rate = static_cast<double>(random() % 10000000) / static_cast<double>(1 + random() % 3000);
    return rates;
}

void Median(benchmark::State& state, bool byBits) {
    const std::vector<double> rates = SomeRates(static_cast<std::size_t>(state.range(0)));
    std::vector<double> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = rates;
        state.ResumeTiming();
        benchmark::DoNotOptimize(byBits ? MedianOfRates(work) : MedianBySelection(work));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RegisterBenchmarks() {
    RegisterDecodeBenchmarks();
    benchmark::RegisterBenchmark("DateWindow/IsInDateWindow/all", DateWindowTest);
    benchmark::RegisterBenchmark("Read/View", ReadView)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Read/IntoLine", ReadIntoLine)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Read/Blocks", ReadBlocks)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Accumulate", Accumulate)
        ->ArgName("saveNames")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Run", Run)
        ->ArgNames({"saveNames", "dateFilter"})
        ->ArgsProduct({{0, 1}, {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const bool byBits : {true, false}) {
        auto* median = benchmark::RegisterBenchmark(byBits ? "Median/byBits" : "Median/bySelection",
                                                    Median, byBits);
        for (const std::int64_t count : g_sizes.medianCounts)
            median->Arg(count);
        median->ArgName("rates")->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("Names/ordinary", Names, NameChoice::Ordinary, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Names/craftedForFormerHash", Names, NameChoice::FormerHash, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Names/craftedForKnownKey", Names, NameChoice::KnownKey, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Names/craftedForKnownKey/keyKnown", Names, NameChoice::KnownKey,
                                 true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const auto& [name, options] : g_sizes.stateLogs) {
        benchmark::RegisterBenchmark(("State/Run/" + name).c_str(), StateRun, options)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("State/Load/" + name).c_str(), StateLoad, options)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("State/Save/" + name).c_str(), StateSave, options)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    auto* neverClose = benchmark::RegisterBenchmark("Scale/NeverClose", ScaleNeverClose);
    for (const std::int64_t size : g_sizes.neverClose)
        neverClose->Arg(size);
    neverClose->ArgName("connections")
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    auto* distinct = benchmark::RegisterBenchmark("Scale/DistinctFiles", ScaleDistinctFiles);
    for (const std::int64_t size : g_sizes.distinctFiles)
        distinct->Arg(size);
    distinct->ArgName("names")
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    // Takes out the options of this program before the library sees the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--orvelle_tiny") == 0) {
            g_sizes.typicalLog = "--lines 2000 --sites 3 --open 20 --files 50";
            g_sizes.neverClose = {1000, 2000, 4000};
            g_sizes.distinctFiles = {1000, 2000, 4000};
            g_sizes.chosenNames = 500;
            g_sizes.sharedBits = 6;
            g_sizes.downloadsPerName = 2;
            g_sizes.medianCounts = {10000};
            g_sizes.stateLogs = {{"realistic", g_sizes.typicalLog},
                                 {"names1M", "--distinct-files 4000"}};
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
