// Several files read as one log, gzip-compressed logs and streams.
#include "platform/Error.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Gzip.h"
#include "support/Lines.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvelle {
namespace {

using namespace test;

std::vector<std::string> Lines(const std::vector<std::string>& paths) {
    CLogFile file;
    EXPECT_TRUE(file.Open(paths));
    std::vector<std::string> lines;
    while (file.HasMoreText())
        lines.emplace_back(file.ReadLine());
    EXPECT_FALSE(file.Failed());
    return lines;
}

TEST(MultiSourceTest, EachFileEndEndsALine) {
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> lines;
    } cases[] = {
        {{"a\r\nb\r\n", "c\r\n"}, {"a", "b", "c"}},
        {{"a\r\nb", "c"}, {"a", "b", "c"}}, // no line end at a file's end
        {{"a\r", "\nb"}, {"a", "", "b"}},   // a line end never spans two files
        {{"", "a\n", "", "b"}, {"a", "b"}}, // empty files add nothing
        {{"a\n", "\n"}, {"a", ""}},
        {{"a\n\nb\n\n\n", "\n\nc"}, {"a", "", "b", "", "", "", "", "c"}}, // empty LF lines
        {{"\x1fz\r\n", "\x1f"}, {"\x1fz", "\x1f"}}, // half a gzip magic is text
    };
    for (const auto& c : cases) {
        CTempDir dir;
        std::vector<std::string> paths;
        for (const auto& bytes : c.files)
            paths.push_back(dir.Write("log" + std::to_string(paths.size()), bytes));
        EXPECT_EQ(Lines(paths), c.lines);
        // The same files compressed read the same.
        for (std::size_t i = 0; i < paths.size(); ++i)
            WriteGzip(paths[i] + ".gz", c.files[i]);
        for (auto& path : paths)
            path += ".gz";
        EXPECT_EQ(Lines(paths), c.lines);
    }
}

// A line read before the buffer was refilled, or before the reader turned to
// the next file, is found again by a seek back to its position, and a seek
// back into an earlier file reads that file.
TEST(MultiSourceTest, SeekBackAcrossRefillsAndFileChanges) {
    CTempDir dir;
    std::string first;
    for (int i = 0; i < 30000; ++i)
        first += "line " + std::to_string(i) + "\r\n";
    const std::string second = "next\r\nlast";
    CLogFile file;
    ASSERT_TRUE(file.Open({dir.Write("a", first), dir.Write("b", second)}));
    for (int i = 0; i < 30000; ++i) {
        const std::uint64_t start = file.GetPosition();
        file.ReadLine();
        // Reading on refills the buffer or turns to the next file.
        const std::uint64_t next = file.GetPosition();
        const std::string expectedNext = i + 1 < 30000 ? "line " + std::to_string(i + 1) : "next";
        ASSERT_EQ(file.ReadLine(), expectedNext);
        file.Seek(start);
        ASSERT_EQ(file.ReadLine(), "line " + std::to_string(i)) << i;
        ASSERT_EQ(file.GetPosition(), next) << i;
        file.Seek(next);
    }
    EXPECT_EQ(file.ReadLine(), "next");
    // Back into the first file: its last line ends where the file does.
    file.Seek(first.size() - 12);
    EXPECT_EQ(file.ReadLine(), "line 29999");
    EXPECT_EQ(file.ReadLine(), "next");
    EXPECT_EQ(file.ReadLine(), "last");
    EXPECT_FALSE(file.HasMoreText());
    EXPECT_FALSE(file.Failed());
}

// A log of many lines of varied length, with connections whose look-ahead
// lines land on every kind of boundary.
std::string VariedLog(int connections) {
    std::string log;
    for (int i = 1; i <= connections; ++i) {
        log += Connect(i, "10.0.0." + std::to_string(i % 3)) + "\r\n";
        if (i % 4 == 0)
            log += Close(i) + "\r\n"; // seek back to the closing line
        else
            log += Login(i, i % 4 == 1 ? "ANONYMOUS" : std::string(i % 97, 'u')) + "\r\n";
        log += Sent(i, "/pub/" + std::to_string(i % 50), 1000 + i) + "\r\n";
        log += Close(i) + "\r\n";
    }
    return log;
}

class MultiSourceRunTest : public ::testing::Test {
protected:
    // The report of a run over `paths` with the log line and the date masked.
    std::string Report(const std::vector<std::string>& paths) {
        CFakeWindow window;
        window.m_checked[ControlId::SaveNames] = true;
        CAnalyzerDlg dlg(window);
        dlg.m_clock = [] { return std::time_t(0); };
        CRunSettings runSettings;
        runSettings.logPaths = paths;
        runSettings.logName = "the log";
        runSettings.reportPath = m_dir.Path("report.rpt");
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        m_summary = dlg.GetSummary();
        return ReadFile(runSettings.reportPath);
    }

    CTempDir m_dir;
    CRunSummary m_summary;
};

TEST_F(MultiSourceRunTest, SplitFilesGiveTheReportOfTheirConcatenation) {
    const std::string log = VariedLog(6000); // well over the reader's buffer
    const std::string whole = Report({m_dir.Write("whole.log", log)});
    ASSERT_NE(whole.find("Site : 10.0.0.1"), std::string::npos);
    // Split after a connection line (the look-ahead reads the next file),
    // after a login line, and before a closing line read again after a seek.
    const std::size_t connection = log.find("\r\n", log.find("connected", log.size() / 3)) + 2;
    const std::size_t login = log.find("\r\n", connection) + 2;
    std::size_t closing = log.size() / 2;
    do // a connection line whose look-ahead line, read again after a seek, opens b
        closing = log.find("\r\n", log.find("connected", closing)) + 2;
    while (log.compare(closing, 3, "[5]") != 0);
    for (const std::size_t split : {connection, login, closing, std::size_t(0), log.size()}) {
        const std::vector<std::string> parts = {m_dir.Write("a.log", log.substr(0, split)),
                                                m_dir.Write("b.log", log.substr(split))};
        EXPECT_TRUE(Report(parts) == whole) << split; // the reports are long
    }
    // A line cut in two by a file end is two lines.
    const std::size_t middle = log.find("Sent file", log.size() / 2);
    EXPECT_FALSE(Report({m_dir.Write("a.log", log.substr(0, middle)),
                         m_dir.Write("b.log", log.substr(middle))}) == whole);
}

TEST_F(MultiSourceRunTest, AGzipLogGivesTheReportOfItsText) {
    const std::string log = VariedLog(6000);
    const std::string plain = Report({m_dir.Write("ftp.log", log)});
    const std::uint64_t lines = m_summary.linesRead + m_summary.linesConsumedByLookAhead;
    for (const std::size_t member : {std::string::npos, std::size_t(100000), std::size_t(4093)}) {
        WriteGzip(m_dir.Path("ftp.log.gz"), log, member);
        EXPECT_TRUE(Report({m_dir.Path("ftp.log.gz")}) == plain) << member;
        EXPECT_EQ(m_summary.linesRead + m_summary.linesConsumedByLookAhead, lines);
    }
}

TEST(GzipSourceTest, SeekBackWorksAcrossBufferBoundaries) {
    CTempDir dir;
    std::string log;
    for (int i = 0; i < 40000; ++i)
        log += std::string(i % 37, 'x') + std::to_string(i) + "\r\n";
    WriteGzip(dir.Path("log.gz"), log);
    CLogFile file;
    ASSERT_TRUE(file.Open(dir.Path("log.gz")));
    EXPECT_FALSE(file.GetLength()); // not known before the end
    for (int i = 0; i < 40000; ++i) {
        const std::string expected = std::string(i % 37, 'x') + std::to_string(i);
        const std::uint64_t start = file.GetPosition();
        ASSERT_EQ(file.ReadLine(), expected);
        file.Seek(start);
        ASSERT_EQ(file.ReadLine(), expected);
    }
    EXPECT_EQ(file.GetPosition(), log.size());
    // Far back: decompressed again from the start.
    file.Seek(2);
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_EQ(file.ReadLine(), "x1");
    EXPECT_FALSE(file.Failed());
}

TEST(GzipSourceTest, DamagedDataFails) {
    CTempDir dir;
    const std::string log = VariedLog(500);
    WriteGzip(dir.Path("log.gz"), log);
    std::string gz = ReadFile(dir.Path("log.gz"));
    const struct {
        const char* name;
        std::string bytes;
        bool noText; // fails before any text
    } cases[] = {
        {"cut off", gz.substr(0, gz.size() / 2), false},
        {"corrupt", gz.substr(0, 100) + std::string(200, '\x55') + gz.substr(300), false},
        // A valid member header and nothing after it (the magic alone is
        // text: see CompressionTest).
        {"header only", gz.substr(0, 10), true},
        {"header and a little", gz.substr(0, 12), true},
        {"corrupt at once", gz.substr(0, 10) + std::string(200, '\xff'), true},
    };
    // A run over a whole log and then a damaged one that gives no text ends
    // with "Cannot read" and sums up the lines of the whole log, not a line
    // more.
    CFakeWindow window;
    CAnalyzerDlg dlg(window);
    CRunSettings runSettings;
    runSettings.reportPath = dir.Path("report.rpt");
    runSettings.logPaths = {dir.Write("whole.log", log)};
    dlg.RunFromControls(runSettings);
    ASSERT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
    const CRunSummary whole = dlg.GetSummary();
    for (const auto& c : cases) {
        CLogFile file;
        ASSERT_TRUE(file.Open(dir.Write("bad.gz", c.bytes)));
        while (file.HasMoreText())
            file.ReadLine();
        EXPECT_TRUE(file.Failed()) << c.name;
        EXPECT_EQ(ErrorText(file.GetError()), "Damaged compressed data") << c.name;
        if (!c.noText)
            continue;
        for (const unsigned threads : {0u, 3u}) {
            runSettings.readerThreads = threads;
            runSettings.logPaths = {dir.Path("whole.log"), dir.Path("bad.gz")};
            dlg.RunFromControls(runSettings);
            EXPECT_EQ(dlg.GetOutcome(), RunOutcome::CannotRead) << c.name;
            EXPECT_EQ(dlg.GetSummary(), whole) << c.name << ", " << threads << " threads";
        }
    }
}

// A run over several files names the one that failed, and why.
TEST(MultiSourceFailureTest, MessagesNameTheFileThatFailedAndTheReason) {
    CTempDir dir;
    const std::string good = dir.Write("a.log", VariedLog(50));
    WriteGzip(dir.Path("b.gz"), VariedLog(500));
    const std::string gz = ReadFile(dir.Path("b.gz"));
    const std::string damaged = dir.Write("b.gz", gz.substr(0, gz.size() / 2));
    std::filesystem::create_directories(dir.Path("folder"));
    const struct {
        std::vector<std::string> paths;
        std::string message;
        std::string reason;
        RunOutcome outcome;
    } cases[] = {
        {{good, dir.Path("missing.log")},
         "Cannot open : " + dir.Path("missing.log"),
         "No such file or directory",
         RunOutcome::CannotOpen},
        {{dir.Path("folder"), good},
         "Cannot open : " + dir.Path("folder"),
         "Is a directory",
         RunOutcome::CannotOpen},
        {{good, damaged, good},
         "Cannot read : " + damaged,
         "Damaged compressed data",
         RunOutcome::CannotRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CFakeWindow window;
        CAnalyzerDlg dlg(window);
        CRunSettings runSettings;
        runSettings.logPaths = c.paths;
        runSettings.logName = "a.log, b.gz";
        runSettings.reportPath = dir.Path("report.rpt");
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(dlg.GetOutcome(), c.outcome);
        EXPECT_EQ(window.m_messages, std::vector<std::string>{c.message});
        EXPECT_EQ(window.m_reasons, std::vector<std::string>{c.reason});
    }
}

// Only a valid gzip member header makes a log compressed: text that merely
// starts with the magic, or with a part of it, is read as the text it is, from
// a file and from a stream alike.
TEST(CompressionTest, TheHeaderDecidesWhetherALogIsCompressed) {
    CTempDir dir;
    WriteGzip(dir.Path("real.gz"), "one\r\ntwo\r\n");
    const std::string gzip = ReadFile(dir.Path("real.gz"));
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
        bool failed;
    } cases[] = {
        {"magic, then text",
         "\x1f\x8b[1] 07/08/1997 x\r\nnext\r\n",
         {"\x1f\x8b[1] 07/08/1997 x", "next"},
         false},
        {"the first magic byte alone", "\x1f", {"\x1f"}, false},
        {"the magic alone", "\x1f\x8b", {"\x1f\x8b"}, false},
        {"another method",
         std::string("\x1f\x8b\x07\x00"
                     "abc\n",
                     8),
         {std::string("\x1f\x8b\x07\x00"
                      "abc",
                      7)},
         false},
        {"a reserved flag", "\x1f\x8b\x08 abc\n", {"\x1f\x8b\x08 abc"}, false},
        {"a real member", gzip, {"one", "two"}, false},
        {"a valid header, damaged data", gzip.substr(0, 10) + std::string(40, '\x55'), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("log", c.bytes);
        for (const bool stream : {false, true}) {
#ifdef _WIN32
            if (stream) // Windows has no FIFO files
                continue;
#endif
            SCOPED_TRACE(stream ? "stream" : "file");
            const std::string fifo = dir.Path("fifo");
            std::thread writer;
#ifndef _WIN32
            if (stream) {
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                writer = std::thread([&] { std::ofstream(fifo, std::ios::binary) << c.bytes; });
            }
#endif
            CLogFile file;
            ASSERT_TRUE(file.Open(stream ? fifo : path));
            std::vector<std::string> lines;
            while (file.HasMoreText())
                lines.emplace_back(file.ReadLine());
            if (!c.failed) {
                EXPECT_EQ(lines, c.lines);
            }
            EXPECT_EQ(file.Failed(), c.failed);
            file.Close();
            if (stream) {
                writer.join();
                std::filesystem::remove(fifo);
            }
        }
    }
}

#ifndef _WIN32 // FIFO files are POSIX's
// A stream that gives no data: the reader asks whether to go on every few
// milliseconds, and gives up, neither failed nor at an end, once told to.
TEST(StreamWaitTest, AWaitForASilentWriterCanBeGivenUp) {
    CTempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR); // a writer that stays silent
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "early\r\n", 7), 7);
    CLogFile file;
    ASSERT_TRUE(file.Open(fifo));
    int asked = 0;
    file.SetKeepGoing([&] { return ++asked < 5; });
    EXPECT_EQ(file.ReadLine(), "early");
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_EQ(asked, 5);
    EXPECT_TRUE(file.Interrupted());
    EXPECT_FALSE(file.Failed());
    file.Close();
    ::close(writer);
}

// A stream cannot go back: a seek before the text still buffered fails the
// log with the reason, for a plain stream and for compressed data from one.
TEST(StreamSeekTest, GoingBackInAStreamFailsWithTheReason) {
    CTempDir dir;
    std::string log;
    for (int i = 0; i < 30000; ++i)
        log += "line " + std::to_string(i) + "\r\n";
    WriteGzip(dir.Path("log.gz"), log);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"plain", log}, {"gzip", ReadFile(dir.Path("log.gz"))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = dir.Path(std::string("fifo-") + c.name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << c.bytes; });
        CLogFile file;
        ASSERT_TRUE(file.Open(fifo));
        while (file.HasMoreText())
            file.ReadLine();
        ASSERT_FALSE(file.Failed());
        file.Seek(0); // long out of the buffer
        EXPECT_TRUE(file.Failed());
        EXPECT_EQ(file.GetFailedPath(), fifo);
        EXPECT_EQ(ErrorText(file.GetError()), "Illegal seek");
        EXPECT_FALSE(file.HasMoreText());
        writer.join();
    }
}
#endif

} // namespace
} // namespace orvelle
