// Lines read ahead in blocks: the same lines, positions and progress as
// reading them one by one; day codes; the reader threads worth starting.
#include "read/LinePipeline.h"

#include "platform/Error.h"
#include "support/Lines.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#endif

namespace orvelle {
namespace {

using namespace test;

struct CLineSeen {
    std::string text;
    std::uint64_t position; // after the line
    std::uint64_t progress;
    friend bool operator==(const CLineSeen&, const CLineSeen&) = default;
};

void PrintTo(const CLineSeen& line, std::ostream* os) {
    *os << '"' << line.text.substr(0, 60) << "\" (" << line.text.size() << " bytes) at "
        << line.position << ", progress " << line.progress;
}

std::vector<CLineSeen> ByReadLine(const std::vector<std::string>& paths) {
    CLogFile file;
    EXPECT_TRUE(file.Open(paths));
    std::vector<CLineSeen> lines;
    while (file.HasMoreText()) {
        const std::string text(file.ReadLine());
        lines.push_back({text, file.GetPosition(), file.GetProgress()});
    }
    EXPECT_FALSE(file.Failed());
    return lines;
}

std::vector<CLineSeen> ByBlocks(const std::vector<std::string>& paths) {
    CLogFile file;
    EXPECT_TRUE(file.Open(paths));
    std::vector<CLineSeen> lines;
    CLineBlock block;
    CDateFilter all;
    while (file.ReadBlock(block.m_text)) {
        block.Decode(all);
        EXPECT_GT(block.GetLineCount(), 0u);
        for (std::size_t i = 0; i < block.GetLineCount(); ++i)
            lines.push_back({std::string(block.GetLine(i)),
                             block.m_text.position + block.m_lineEnds[i], block.GetProgress(i)});
    }
    EXPECT_FALSE(file.Failed());
    return lines;
}

// The same as the pipeline's readers read it: by ranges of the file where
// they can, by blocks where they cannot. `ranges` counts the ranges read.
std::vector<CLineSeen> ByRanges(const std::vector<std::string>& paths,
                                std::size_t* ranges = nullptr) {
    CLogFile file;
    EXPECT_TRUE(file.Open(paths));
    std::vector<CLineSeen> lines;
    CLineBlock block;
    CDateFilter all;
    std::size_t read = 0;
    for (;;) {
        CLogRange range;
        if (file.NextRange(range)) {
            std::error_code error;
            EXPECT_TRUE(file.ReadRange(range, block.m_text, error)) << error.message();
            EXPECT_LE(range.length, CLogFile::kBlockSize);
            ++read;
        } else if (!file.ReadBlock(block.m_text)) {
            break;
        }
        block.Decode(all);
        EXPECT_GT(block.GetLineCount(), 0u);
        for (std::size_t i = 0; i < block.GetLineCount(); ++i)
            lines.push_back({std::string(block.GetLine(i)),
                             block.m_text.position + block.m_lineEnds[i] + block.m_text.skipped,
                             block.GetProgress(i)});
    }
    EXPECT_FALSE(file.Failed());
    if (ranges)
        *ranges = read;
    return lines;
}

void ExpectSameLines(const std::vector<CLineSeen>& got, const std::vector<CLineSeen>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t l = 0; l < got.size(); ++l)
        ASSERT_EQ(got[l], expected[l]) << "line " << l;
}

// Text of lines of any length with any line ends, a CR LF often split across
// the reader's refills, and now and then a line longer than its buffer.
std::string MixedText(std::mt19937& random, std::size_t size) {
    static const char* const kEnds[] = {"\r\n", "\r", "\n", "\r\n", "\n\r"};
    std::string text;
    while (text.size() < size) {
        const std::size_t length =
            random() % 50 == 0 ? 300'000 + random() % 300'000 : random() % 200;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + random() % 26);
        text += kEnds[random() % 5];
    }
    return text;
}

TEST(LinePipelineTest, BlocksHoldTheLinesThatReadLineGives) {
    CTempDir dir;
    std::mt19937 random(7);
    const std::string big = MixedText(random, 3'000'000);
    // Files that end with a CR, with no line end, empty, and a first file
    // that ends where the reader's buffer does.
    const std::vector<std::vector<std::string>> logs = {
        {big},
        {big + "last line without an end"},
        {big.substr(0, CLogFile::kBufferSize - 1) + "\r", "\nfirst of the second file\r\n", "",
         "x"},
        {std::string(CLogFile::kBufferSize, 'y'), "\n", big.substr(0, 1'000'000)},
        {"", "\r\n\r\n", "\r"},
        {"a\n\n\nb\n", "\n\nc\r\r\n\n"},
    };
    for (std::size_t i = 0; i < logs.size(); ++i) {
        SCOPED_TRACE("log " + std::to_string(i));
        std::vector<std::string> paths;
        for (std::size_t f = 0; f < logs[i].size(); ++f)
            paths.push_back(dir.Write("part" + std::to_string(f) + ".log", logs[i][f]));
        const auto expected = ByReadLine(paths);
        {
            SCOPED_TRACE("by blocks");
            ExpectSameLines(ByBlocks(paths), expected);
        }
        {
            SCOPED_TRACE("by ranges");
            ExpectSameLines(ByRanges(paths), expected);
        }
    }
}

// A range ends where the first line starts after its last kRangeProbe bytes:
// line ends of every kind at the edges of those bytes, and none in them.
TEST(LinePipelineTest, RangesEndAtTheLineThatReadLineGivesNext) {
    constexpr std::size_t kProbe = CLogFile::kRangeProbe;
    // The probe's first byte, in the first range of a file.
    constexpr std::size_t kFrom = CLogFile::kBlockSize - kProbe - 1;
    const struct {
        const char* name;
        std::size_t at; // where the first line end of the probe lies
        std::string end;
        bool ranged; // the first lines are read as a range
    } cases[] = {
        {"CR LF on the probe's last two bytes", kFrom + kProbe - 1, "\r\n", true},
        {"lone CR on the probe's last byte but one", kFrom + kProbe - 1, "\rx", true},
        {"LF of a CR LF first in the probe", kFrom - 1, "\r\n", true},
        {"lone CR first in the probe", kFrom, "\r", true},
        {"LF CR first in the probe", kFrom, "\n\r", true},
        {"CR LF just past the probe", kFrom + kProbe, "\r\n", false},
        {"LF just past the probe", kFrom + kProbe, "\n", false},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A line up to `at`, its line end, and lines after it up to more than
        // a range.
        std::string text(c.at, 'a');
        text += c.end;
        while (text.size() < 2 * CLogFile::kBlockSize + 100)
            text += "line after\r\n";
        const std::string path = dir.Write("edge.log", text);
        std::size_t ranges = 0;
        ExpectSameLines(ByRanges({path}, &ranges), ByReadLine({path}));
        if (c.ranged) {
            EXPECT_GE(ranges, 2u);
        }
    }
}

// A file that shrinks after its range was handed out: the range's read fails
// with the reason, and the log is marked as failed in that file.
TEST(LinePipelineTest, ARangeOfAFileThatShrankFails) {
    CTempDir dir;
    std::string text;
    while (text.size() < 3 * CLogFile::kBlockSize)
        text += "a line of the log\r\n";
    const std::string first = dir.Write("first.log", "x\n");
    const std::string path = dir.Write("shrinks.log", text);
    CLogFile file;
    ASSERT_TRUE(file.Open({first, path}));
    CLogRange range;
    ASSERT_TRUE(file.NextRange(range));
    EXPECT_EQ(range.file, 0u);
    ASSERT_TRUE(file.NextRange(range));
    EXPECT_EQ(range.file, 1u);
    EXPECT_EQ(range.position, 2u);
    std::filesystem::resize_file(path, 100);
    CLineBlock block;
    std::error_code error;
    EXPECT_FALSE(file.ReadRange(range, block.m_text, error));
    EXPECT_EQ(ErrorText(error), "File became shorter while it was read");
    file.FailRange(range, error);
    EXPECT_TRUE(file.Failed());
    EXPECT_EQ(file.GetFailedPath(), path);
    EXPECT_EQ(file.GetError(), error);
    EXPECT_FALSE(file.NextRange(range));
    EXPECT_FALSE(file.ReadBlock(block.m_text));
}

// Lines around the longest line kept, with every kind of line end, one
// where it falls on the last byte kept and one far longer: only the first
// kMaxLineLength bytes are the line, and the line after it starts where it
// does in the file, whichever way the log is read.
TEST(LinePipelineTest, LongLinesKeepTheirFirstPartAndEveryPosition) {
    constexpr std::size_t kMax = CLogFile::kMaxLineLength;
    const struct {
        std::string line;
        const char* end;
        bool cut;
    } lines[] = {
        {"first", "\r\n", false},
        {std::string(kMax - 1, 'a'), "\r\n", false},
        {std::string(kMax, 'b'), "\r\n", false},
        {std::string(kMax + 1, 'c'), "\r\n", true},
        {std::string(kMax + 5, 'd'), "\r", true},
        {"lone", "\n", false},
        {std::string(kMax - 1, 'e'), "\r", false}, // its CR is the last byte kept
        {"x", "\r\n", false},
        {std::string(3 * kMax + 7, 'f'), "\n", true},
        {std::string(kMax + 3, 'g'), "", true}, // the end of the file ends it
    };
    std::string log;
    std::vector<CLineSeen> expected;
    for (const auto& l : lines) {
        log += l.line + l.end;
        expected.push_back({l.line.substr(0, kMax), log.size(), log.size()});
    }
    CTempDir dir;
    const std::string path = dir.Write("long.log", log);
    std::vector<CLineSeen> byLine = ByReadLine({path});
    ASSERT_EQ(byLine.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(byLine[i], expected[i]) << "line " << i;

    // The blocks: a cut line alone in its block, flagged.
    CLogFile file;
    ASSERT_TRUE(file.Open(path));
    CLineBlock block;
    CDateFilter all;
    std::size_t index = 0;
    while (file.ReadBlock(block.m_text)) {
        block.Decode(all);
        for (std::size_t i = 0; i < block.GetLineCount(); ++i, ++index) {
            ASSERT_LT(index, expected.size());
            EXPECT_EQ((CLineSeen{std::string(block.GetLine(i)),
                                 block.m_text.position + block.m_lineEnds[i] + block.m_text.skipped,
                                 block.GetProgress(i)}),
                      expected[index])
                << "line " << index;
            EXPECT_EQ(block.m_text.cut, lines[index].cut) << "line " << index;
        }
        EXPECT_TRUE(!block.m_text.cut || block.GetLineCount() == 1);
        EXPECT_LE(block.m_text.storage.size(), kMax + 64);
    }
    EXPECT_EQ(index, expected.size());
    EXPECT_FALSE(file.Failed());
}

// A Stop soon after the start, while readers with work wait for the blocks
// that the run holds: every reader ends.
TEST(LinePipelineTest, StopEndsReadersThatWaitForTheirBlocks) {
    struct CNoWork final : CBlockWork {
        void Decoded(CLineBlock&, unsigned) override {}
        void Returned(CLineBlock&, unsigned) override {}
    };
    CTempDir dir;
    std::string text;
    while (text.size() < 16 * CLogFile::kBlockSize)
        text += "[1] Mon 07Jul97 00:00:00 (000001) a line of the log\r\n";
    const std::string path = dir.Write("stop.log", text);
    for (int round = 0; round < 20; ++round) {
        auto stopped = std::make_shared<std::promise<void>>();
        std::future<void> done = stopped->get_future();
        std::thread([path, stopped] {
            CLogFile file;
            if (file.Open(path)) {
                CNoWork work;
                CLinePipeline lines(file, CDateFilter(), 4, {}, &work);
                auto first = lines.Next();
                lines.Recycle(lines.Next());
                lines.Stop();
            }
            stopped->set_value();
        }).detach();
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "Stop did not return in round " << round;
            std::fflush(stdout);
            std::_Exit(1); // a reader still waits: the process cannot end otherwise
        }
    }
}

// With work, every block comes back to the reader that decoded it (or the
// run, where it read it), once (in any order), after the run gave it back; Finish returns when all
// have. A reader whose work throws ends the run on the run's thread with its exception, from Next
// or from Finish, on any number of threads.
TEST(LinePipelineTest, BlocksGoBackToTheirReaderAndItsFailureToTheRun) {
    struct CRecordingWork final : CBlockWork {
        // The run's own thread, which reads where it would wait, is the
        // reader after the last.
        explicit CRecordingWork(unsigned readers) : decoded(readers + 1), returned(readers + 1) {}
        void Decoded(CLineBlock& block, unsigned reader) override {
            if (failDecoded && block.m_text.position >= kFailAt)
                throw std::bad_alloc();
            std::lock_guard lock(mutex);
            decoded[reader].push_back(block.m_text.position);
            owner[&block] = reader;
        }
        void Returned(CLineBlock& block, unsigned reader) override {
            std::lock_guard lock(mutex);
            EXPECT_EQ(owner[&block], reader);
            if (failReturned && block.m_text.position >= kFailAt)
                throw std::bad_alloc();
            returned[reader].push_back(block.m_text.position);
        }
        const std::uint64_t kFailAt = 5 * CLogFile::kBlockSize;
        bool failDecoded = false, failReturned = false;
        std::mutex mutex;
        std::map<const CLineBlock*, unsigned> owner;
        std::vector<std::vector<std::uint64_t>> decoded, returned;
    };
    CTempDir dir;
    std::string text;
    while (text.size() < 12 * CLogFile::kBlockSize)
        text += "[1] Mon 07Jul97 00:00:00 (000001) a line of the log\r\n";
    const std::string path = dir.Write("work.log", text);
    for (const unsigned threads : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CLogFile file;
        ASSERT_TRUE(file.Open(path));
        CRecordingWork work(threads);
        CLinePipeline lines(file, CDateFilter(), threads, {}, &work);
        std::vector<std::uint64_t> handedOut;
        while (auto block = lines.Next()) {
            handedOut.push_back(block->m_text.position);
            lines.Recycle(std::move(block));
        }
        lines.Finish();
        std::vector<std::uint64_t> decoded, returned;
        for (unsigned i = 0; i <= threads; ++i) {
            std::sort(work.decoded[i].begin(), work.decoded[i].end());
            std::sort(work.returned[i].begin(), work.returned[i].end());
            EXPECT_EQ(work.decoded[i], work.returned[i]) << i;
            returned.insert(returned.end(), work.returned[i].begin(), work.returned[i].end());
        }
        std::sort(returned.begin(), returned.end());
        EXPECT_EQ(returned, handedOut);
        EXPECT_GE(handedOut.size(), 12u);

        for (const bool whenReturned : {false, true}) {
            SCOPED_TRACE(whenReturned ? "failing on a block given back" : "failing while read");
            CLogFile again;
            ASSERT_TRUE(again.Open(path));
            CRecordingWork failing(threads);
            (whenReturned ? failing.failReturned : failing.failDecoded) = true;
            const auto run = [&] {
                CLinePipeline failingLines(again, CDateFilter(), threads, {}, &failing);
                while (auto block = failingLines.Next())
                    failingLines.Recycle(std::move(block));
                failingLines.Finish();
            };
            EXPECT_THROW(run(), std::bad_alloc);
        }
    }
}

TEST(DayCoderTest, KnowsADateTextAgainAndGivesTheDayOfEveryOtherLine) {
    // Lines in turn, each coded after the ones before it: what the coder
    // remembers must never give a line the day of another date. Each code is
    // that of a coder that has seen no line before.
    const std::int64_t july8 = DaysFromCivil(1997, 7, 8);
    const struct {
        const char* line;
        std::optional<std::int64_t> day; // nothing: as the date fields make it
    } lines[] = {
        {"[3] Tue 08Jul97 10:16:02 (000017) Sent file a successfully (1 sec - 1 bytes)", july8},
        {"[4] Tue 08Jul97 23:59:59 (000017) Received file b", july8},
        {"[5] Wed 09Jul97 00:00:00 (000018) connected (Local address 1.2.3.4)", july8 + 1},
        // The same eight bytes at the date's place, on lines of other layouts.
        {"[5]xWed 09Jul97 00:00:00 (000018) connected", {}},
        {"[5]  Wed 09Jul97 00:00:00 (000018) connected", {}},
        {"[5] Wed 09Jul97 00:00:00 (000018) connected", july8 + 1},
        {"[5] Wed 09Jul97", {}},
        {"[5] Wed 09Jul97x", {}},
        {"[3] Thu 10Jul1997 08:00:00 (000001) Sent file c", {}},
        {"[3] Thu 10Jul1998 08:00:00 (000001) Sent file c", {}},
        {"[3] Thu 31Apr97 08:00:00 (000001) Sent file c", DaysFromCivil(1997, 5, 1)},
        {"[3] Thu 01May97 08:00:00 (000001) Sent file c", DaysFromCivil(1997, 5, 1)},
        {"[3] Mon 00Xxx70 10:00:00 (000003) Sent file d", kUnknownDay},
        {"[3] Mon 01Jan70 10:00:00 (000003) Sent file d", 0},
        {"[3] Mon 05Jun69 10:00:00 (000003) Sent file d", DaysFromCivil(2069, 6, 5)},
        {"[3] Mon 5Jun69 10:00:00 (000003) Sent file d", {}},
        {"[3]", kUnknownDay},
        {"", kUnknownDay},
        {"[3] Tue 08Jul97 ", july8},
    };
    CDayCoder coder;
    CDayCoder tagged; // of the lines with a tag of facts only
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        const std::int64_t day = GetDayOf(c.line);
        if (c.day) {
            EXPECT_EQ(day, *c.day);
        }
        const std::uint16_t code = coder.Code(c.line);
        EXPECT_EQ(code, CDayCoder().Code(c.line));
        if (HasFactsTag(c.line)) {
            EXPECT_EQ(tagged.CodeTagged(c.line), code);
        }
        const std::uint16_t expected = day == kUnknownDay     ? kDayCodeUnknown
                                       : day < kDayCodeOfLine ? static_cast<std::uint16_t>(day)
                                                              : kDayCodeOfLine;
        EXPECT_EQ(code, expected);
    }
}

// The processors come from the affinity mask, as `taskset` sets it, not from
// the machine's count; on one of them the run reads on its own thread, from
// two on beside one reader fewer than the processors, three at most.
unsigned ReadersFor(std::size_t processors) {
    return processors < 2 ? 0 : static_cast<unsigned>(std::min<std::size_t>(processors - 1, 4));
}

#ifdef _WIN32
TEST(ReaderThreadsTest, CountedFromTheAffinityMask) {
    DWORD_PTR before = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (before & (DWORD_PTR{1} << cpu))
            allowed.push_back(cpu);
    for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 6); ++count) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        DWORD_PTR mask = 0;
        for (std::size_t i = 0; i < count; ++i)
            mask |= DWORD_PTR{1} << allowed[i];
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask));
        EXPECT_EQ(CLinePipeline::UsableProcessors(), count);
        EXPECT_EQ(CLinePipeline::DefaultThreads(), ReadersFor(count));
        EXPECT_EQ(CLinePipeline::DefaultThreads(true), std::min(ReadersFor(count), 3u));
    }
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
}
#else
TEST(ReaderThreadsTest, CountedFromTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before))
            allowed.push_back(cpu);
    for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 6); ++count) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i)
            CPU_SET(allowed[i], &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        const unsigned limited = CLinePipeline::ControlGroupProcessors();
        const unsigned expected = limited > 0 ? std::min<unsigned>(count, limited) : count;
        EXPECT_EQ(CLinePipeline::UsableProcessors(), expected);
        EXPECT_EQ(CLinePipeline::DefaultThreads(), ReadersFor(expected));
        EXPECT_EQ(CLinePipeline::DefaultThreads(true), std::min(ReadersFor(expected), 3u));
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}
#endif

// The limit of a control group, from the files that cgroup v2 and v1 keep:
// the lowest of the groups on the way up, rounded up to whole processors.
TEST(ReaderThreadsTest, ControlGroupLimits) {
    const struct {
        const char* name;
        std::string groups; // /proc/self/cgroup
        std::vector<std::pair<std::string, std::string>> files;
        unsigned processors;
    } cases[] = {
        {"v2, no limit", "0::/a/b\n", {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}}, 0},
        {"v2, one and a half", "0::/a/b\n", {{"sys/fs/cgroup/a/b/cpu.max", "150000 100000\n"}}, 2},
        {"v2, a parent's limit",
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/a/cpu.max", "100000 100000\n"}},
         1},
        {"v2, the lower of two",
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"},
          {"sys/fs/cgroup/cpu.max", "700000 100000\n"}},
         3},
        {"v1, a quota",
         "12:pids:/x\n4:cpu,cpuacct:/x\n",
         {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1, no quota",
         "4:cpu,cpuacct:/x\n",
         {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         0},
        {"no files", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir root;
        std::filesystem::create_directories(root.Root() / "proc/self");
        root.Write("proc/self/cgroup", c.groups);
        for (const auto& [path, bytes] : c.files) {
            std::filesystem::create_directories((root.Root() / path).parent_path());
            root.Write(path, bytes);
        }
        EXPECT_EQ(CLinePipeline::ControlGroupProcessors(root.Root().string()), c.processors);
    }
}

} // namespace
} // namespace orvelle
