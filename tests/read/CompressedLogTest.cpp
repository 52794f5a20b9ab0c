// gzip logs with zero bytes after their last member, as tapes and some tools
// leave them: the padding is no data, and no damage either.
#include "platform/Error.h"
#include "read/LogFile.h"
#include "support/Gzip.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvelle {
namespace {

using namespace test;

// Lines of names that compress badly, so that the compressed file spans
// several reads of its input.
std::string NoisyLog(std::size_t size) {
    std::mt19937 random(5);
    std::string log;
    while (log.size() < size) {
        log += "[3] Tue 08Jul97 10:16:02 (000017) Sent file /";
        for (int i = 0; i < 40; ++i)
            log += static_cast<char>('a' + random() % 26);
        log += " successfully (2 sec - " + std::to_string(random() % 100000) + " bytes)\r\n";
    }
    return log;
}

struct CRead {
    std::vector<std::string> lines;
    bool failed = false;
    std::string reason;
};

// `ahead`: decompressed on a thread of its own (CLogFile::DecompressAhead).
CRead ReadAll(const std::string& path, bool ahead = false) {
    CRead read;
    CLogFile file;
    EXPECT_TRUE(file.Open(path));
    if (ahead)
        file.DecompressAhead();
    while (file.HasMoreText())
        read.lines.emplace_back(file.ReadLine());
    read.failed = file.Failed();
    if (read.failed)
        read.reason = ErrorText(file.GetError());
    return read;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(CompressedLogTest, ZeroPaddingAfterTheLastMemberIsNoData) {
    CTempDir dir;
    const std::string log = NoisyLog(1200 * 1024);
    const std::vector<std::string> lines = LinesOf(log);
    // The input is read 128 KiB at a time.
    constexpr std::size_t kRead = 128 * 1024;
    for (const std::size_t member : {std::string::npos, std::size_t{500 * 1024}}) {
        WriteGzip(dir.Path("log.gz"), log, member);
        const std::string gzip = ReadFile(dir.Path("log.gz"));
        ASSERT_GT(gzip.size(), 2 * kRead);
        const struct {
            const char* name;
            std::size_t zeros;
        } paddings[] = {
            {"one byte", 1},
            {"to a tape block", 512 - gzip.size() % 512},
            {"a tape record", 10240},
            {"up to the end of a read", kRead - gzip.size() % kRead},
            {"one past the end of a read", kRead - gzip.size() % kRead + 1},
            {"over several reads", 3 * kRead + 17},
        };
        for (const auto& padding : paddings) {
            SCOPED_TRACE(std::string(padding.name) +
                         (member == std::string::npos ? ", one member" : ", members"));
            const std::string padded = gzip + std::string(padding.zeros, '\0');
            const std::string path = dir.Write("padded.gz", padded);
            for (const bool ahead : {false, true}) {
                const CRead file = ReadAll(path, ahead);
                EXPECT_FALSE(file.failed) << file.reason;
                EXPECT_TRUE(file.lines == lines) << file.lines.size() << " lines, " << ahead;
            }
#ifndef _WIN32 // Windows has no FIFO files
            // From a stream, which hands the bytes over in pieces of its own.
            const std::string fifo = dir.Path("fifo");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << padded; });
            const CRead stream = ReadAll(fifo);
            writer.join();
            std::filesystem::remove(fifo);
            EXPECT_FALSE(stream.failed) << stream.reason;
            EXPECT_TRUE(stream.lines == lines) << stream.lines.size() << " lines";
#endif
        }
        // Bytes other than zeros after the padding are damage.
        for (const std::string& tail : {std::string("\x01", 1), std::string(600, '\0') + "x"}) {
            for (const bool ahead : {false, true}) {
                const CRead file = ReadAll(dir.Write("tail.gz", gzip + tail), ahead);
                EXPECT_TRUE(file.failed);
                EXPECT_EQ(file.reason, "Damaged compressed data");
            }
        }
    }
}

// The log's blocks, as the readers take them, and where the reading ended.
struct CBlocks {
    std::string text;
    std::vector<std::uint64_t> positions;
    bool failed = false;
    std::string reason;
};

CBlocks ReadBlocks(CLogFile& file) {
    CBlocks read;
    CTextBlock block;
    while (file.ReadBlock(block)) {
        read.positions.push_back(block.position);
        read.text.append(block.storage.data() + block.begin, block.end - block.begin);
    }
    read.failed = file.Failed();
    read.reason = read.failed ? ErrorText(file.GetError()) : "";
    return read;
}

// Decompressed on a thread of its own, a log gives the text that it gives otherwise, block
// by block and line by line, and ends as it does: at its end, at damage or where it was cut
// off; seeks back and forward, far and near, go on from the same place.
TEST(CompressedLogTest, DecompressingAheadGivesTheSameTextAndEnd) {
    CTempDir dir;
    const std::string log = NoisyLog(2500 * 1024);
    WriteGzip(dir.Path("whole.gz"), log);
    WriteGzip(dir.Path("members.gz"), log, 300 * 1024);
    const std::string gzip = ReadFile(dir.Path("members.gz"));
    std::string damaged = gzip;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    const std::string files[] = {dir.Path("whole.gz"), dir.Path("members.gz"),
                                 dir.Write("damaged.gz", damaged),
                                 dir.Write("cut.gz", gzip.substr(0, gzip.size() * 2 / 3))};
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        CLogFile plain, ahead;
        ASSERT_TRUE(plain.Open(path));
        ASSERT_TRUE(ahead.Open(path));
        ahead.DecompressAhead();
        const CBlocks expected = ReadBlocks(plain);
        const CBlocks blocks = ReadBlocks(ahead);
        EXPECT_EQ(blocks.failed, expected.failed);
        EXPECT_EQ(blocks.reason, expected.reason);
        // The blocks may be cut elsewhere where reads come in other sizes.
        EXPECT_TRUE(blocks.text == expected.text) << blocks.text.size() << " bytes";
        EXPECT_EQ(blocks.positions.front(), 0u);
        if (path == files[2] || path == files[3]) {
            EXPECT_TRUE(blocks.failed);
            EXPECT_LT(blocks.text.size(), log.size());
        }

        const CRead lines = ReadAll(path, true);
        const CRead expectedLines = ReadAll(path);
        EXPECT_TRUE(lines.lines == expectedLines.lines) << lines.lines.size() << " lines";
        EXPECT_EQ(lines.reason, expectedLines.reason);

        // Seeks, from wherever the reading stands, to the start, into the middle and near.
        const std::uint64_t middle = log.find("\r\n", log.size() / 3) + 2;
        for (const std::uint64_t to : {middle, std::uint64_t{0}, middle + 200000, middle}) {
            for (CLogFile* file : {&plain, &ahead}) {
                file->Seek(to);
                ASSERT_EQ(file->GetPosition(), to);
            }
            for (int i = 0; i < 3000; ++i) {
                const std::string want(plain.ReadLine());
                ASSERT_EQ(std::string(ahead.ReadLine()), want) << "after a seek to " << to;
                ASSERT_EQ(ahead.GetPosition(), plain.GetPosition());
                ASSERT_EQ(ahead.Failed(), plain.Failed());
            }
        }
    }
}

} // namespace
} // namespace orvelle
