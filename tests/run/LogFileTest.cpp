/*
 * Writes logs into a temporary folder, reads them back through CLogFile and checks the text of the
 * lines and the byte positions after them. ReadAll turns a string of bytes into a list of Steps,
 * which the line end tests compare with hand-written rows, computed positions or what
 * CReferenceLog gives for the same bytes. The other tests hold the reader themselves, because they
 * seek, change the file after Open or expect Open to fail.
 */
#include "read/LogFile.h"

#include "model/ReferenceLog.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

using test::CTempDir;

// The position counts the line end too: "abc" ended by CR LF at the start of a log gives 5, not 3.
struct Step {
    std::string line;
    std::uint64_t position;
};

// Reads `bytes` to the end, noting each line and the position after it.
std::vector<Step> ReadAll(const std::string& bytes) {
    // Declared before the reader, so the reader is destroyed first and the folder outlives it.
    CTempDir dir;
    CLogFile file;
    // ASSERT_TRUE cannot stand here, as it returns without a value and this function returns a
    // vector.
    EXPECT_TRUE(file.Open(dir.Write("log", bytes)));
    std::vector<Step> steps;
    // A braced list is evaluated from left to right, so the line is read, and copied into a
    // string, before the position is taken.
    while (file.HasMoreText())
        steps.push_back({std::string(file.ReadLine()), file.GetPosition()});
    EXPECT_FALSE(file.Failed());
    // At the end: an empty text, nothing read, the position unchanged.
    const std::uint64_t end = file.GetPosition();
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_EQ(file.GetPosition(), end);
    return steps;
}

TEST(LogFileTest, LineEnds) {
    // In the row with CR CR LF the first CR ends "a" at 2, and the CR LF after it ends an empty
    // line at 4. The last row gives its lengths because a string built from a plain literal would
    // stop at the NUL.
    const struct {
        std::string bytes;
        std::vector<Step> steps;
    } cases[] = {
        {"abc\r\ndef\r\n", {{"abc", 5}, {"def", 10}}},
        {"\r\n\r\nx", {{"", 2}, {"", 4}, {"x", 5}}},
        {"", {}},
        {"xyz", {{"xyz", 3}}},
        {"abc\r", {{"abc", 4}}},
        {"abc\ndef\n", {{"abc", 4}, {"def", 8}}},  // lone LF
        {"abc\rdef\r", {{"abc", 4}, {"def", 8}}},  // lone CR
        {"a\n\rb", {{"a", 2}, {"", 3}, {"b", 4}}}, // LF CR is two line ends
        {"a\r\r\nb", {{"a", 2}, {"", 4}, {"b", 5}}},
        {std::string("a\0b\tc\xff\r\n", 8), {{std::string("a\0b\tc\xff", 6), 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto steps = ReadAll(c.bytes);
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(steps.size(), c.steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].line, c.steps[i].line);
            EXPECT_EQ(steps[i].position, c.steps[i].position);
        }
    }
}

TEST(LogFileTest, LinesAcrossBufferRefills) {
    // Lines of every length around the buffer size, CR LF split across a refill.
    std::string bytes;
    std::vector<std::string> lines;
    constexpr std::size_t kBuffer = CLogFile::kBufferSize;
    // The first line and its CR LF fill exactly kBuffer bytes. The second then ends one byte past
    // 2 * kBuffer, so its CR is the last byte of one buffer-sized block and its LF the first of
    // the next.
    for (std::size_t length : {kBuffer - 2, kBuffer - 1, kBuffer, std::size_t{1}, 2 * kBuffer + 5,
                               std::size_t{0}, std::size_t{5}}) {
        // Each line gets its own letter, so bytes taken from a neighbouring line show up in the
        // comparison.
        lines.push_back(std::string(length, static_cast<char>('a' + lines.size())));
        bytes += lines.back() + "\r\n";
    }
    const auto steps = ReadAll(bytes);
    ASSERT_EQ(steps.size(), lines.size());
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        position += lines[i].size() + 2;
        EXPECT_EQ(steps[i].line, lines[i]) << i;
        EXPECT_EQ(steps[i].position, position) << i;
    }
}

// Every kind of line end placed across the first refill of the buffer, by a
// line of each length around it: the lines and positions of the reference.
TEST(LogFileTest, LineEndsAtARefillAgreeWithTheReference) {
    constexpr std::size_t kBuffer = CLogFile::kBufferSize;
    for (const char* end : {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "\r\n\r\n"}) {
        // With CR LF and a length of kBuffer - 1, the CR is byte kBuffer and the LF the one after
        // it. The four-byte end just fits at kBuffer - 4 and starts past the boundary at kBuffer +
        // 1.
        for (std::size_t length = kBuffer - 4; length <= kBuffer + 1; ++length) {
            SCOPED_TRACE(::testing::PrintToString(std::string(end)) + " after " +
                         std::to_string(length) + " bytes");
            // The tail shows that reading goes on correctly after the boundary, and repeats the
            // same line end at the end of the file.
            const std::string bytes = std::string(length, 'x') + end + "tail" + end;
            model::CReferenceLog reference(bytes);
            std::vector<Step> expected;
            while (!reference.AtEnd())
                expected.push_back({reference.ReadLine(), reference.GetPosition()});
            const auto steps = ReadAll(bytes);
            ASSERT_EQ(steps.size(), expected.size());
            for (std::size_t i = 0; i < steps.size(); ++i) {
                EXPECT_EQ(steps[i].line, expected[i].line) << i;
                EXPECT_EQ(steps[i].position, expected[i].position) << i;
            }
        }
    }
}

TEST(LogFileTest, SeekBackReadsTheLineAgain) {
    CTempDir dir;
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "line number " + std::to_string(i) + "\r\n";
    CLogFile file;
    ASSERT_TRUE(file.Open(dir.Write("log", bytes)));
    // Read ahead and come back on every line, wherever the buffer ends.
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t start = file.GetPosition();
        const std::string expected = "line number " + std::to_string(i);
        ASSERT_EQ(file.ReadLine(), expected);
        if (i % 2 == 0) {
            // The second read leaves the position where the first did, so the next turn goes on
            // with line i + 1.
            file.Seek(start);
            ASSERT_EQ(file.ReadLine(), expected);
        }
    }
    // The middle of a line gives its rest; a position beyond the end is kept.
    file.Seek(5);
    EXPECT_EQ(file.ReadLine(), "number 0");
    file.Seek(bytes.size() + 7);
    EXPECT_EQ(file.GetPosition(), bytes.size() + 7);
    EXPECT_EQ(file.ReadLine(), "");
    // A seek past the end must not stick: the reader has to find text again from the start.
    file.Seek(0);
    EXPECT_EQ(file.ReadLine(), "line number 0");
}

TEST(LogFileTest, ReadsUpToTheLengthAtOpening) {
    CTempDir dir;
    const std::string path = dir.Write("log", "one\r\ntwo");
    CLogFile file;
    ASSERT_TRUE(file.Open(path));
    // The temporary stream is destroyed at the end of this statement, so the added bytes are in
    // the file before the first read. They follow "two" directly, so a reader that went past the
    // old length of 8 would return "twothree".
    std::ofstream(path, std::ios::app | std::ios::binary) << "three\r\nfour\r\n";
    EXPECT_EQ(file.ReadLine(), "one");
    EXPECT_EQ(file.ReadLine(), "two");
    EXPECT_EQ(file.GetPosition(), 8u);
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_FALSE(file.Failed());
}

TEST(LogFileTest, ALogThatShrinksFails) {
    CTempDir dir;
    const std::string path = dir.Write("log", std::string(1'000'000, 'x') + "\r\nend\r\n");
    CLogFile file;
    ASSERT_TRUE(file.Open(path));
    // Cuts the file inside its first line, so the reader runs out of bytes long before the length
    // it had at opening.
    std::filesystem::resize_file(path, 10);
    file.ReadLine();
    EXPECT_TRUE(file.Failed());
    // The failure lasts: a further read gives an empty text and does not clear it.
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_TRUE(file.Failed());
}

TEST(LogFileTest, OpenRefusesMissingFilesAndFolders) {
    CTempDir dir;
    CLogFile file;
    EXPECT_FALSE(file.Open(dir.Path("missing")));
    // A folder has to be refused on opening, not at the first read.
    EXPECT_FALSE(file.Open(dir.Root().string()));
    EXPECT_FALSE(file.IsOpen());
}

} // namespace
} // namespace orvelle
