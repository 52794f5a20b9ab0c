/*
 * Checks the decoding of single FTP log lines. Expected answers come from four directions: values
 * written out in tables, the single getters of CLogLine, searches and number reading by the
 * standard library, and a separate reference decoder. The calls that read several fields at once
 * (GetDate, GetSentFile, Decode and DecodeLine) are held against the getters, mostly on ordinary
 * lines with one byte changed or the end cut off. Tests that compare such paths hand their body to
 * test::ForEachKernelLevel as a callback. The tests share only the constant sample lines and two
 * helpers, so their order does not matter.
 */
#include "logline/LogLine.h"

#include "model/ReferenceDecoder.h"
#include "platform/Text.h"
#include "support/KernelLevels.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <tuple>

namespace orvelle {
namespace {

// The padded number 000017 reads as 17, and the address is the text up to the closing parenthesis.
// The mutation tests below start from these sample lines, so a change here changes their inputs
// too.
constexpr const char* kConnect =
    "[5] Tue 08Jul97 10:15:32 (000017) connected (Local address 192.168.0.10)";
// The blank that ends the first literal keeps the file name apart from "successfully" once the two
// literals are joined. The size is 20480 / 1024 = 20 kilobytes.
constexpr const char* kSent = "[3] Tue 08Jul97 10:16:02 (000017) Sent file /pub/readme.txt "
                              "successfully (2 sec - 20480 bytes)";
// The size is 102400 / 1024 = 100 kilobytes.
constexpr const char* kReceived = "[4] Tue 08Jul97 10:17:45 (000017) Received file "
                                  "/incoming/data.zip successfully (5 sec - 102400 bytes)";
// It has no local address, which is why it counts as a closing line: with an address in
// parentheses after it, the same text decodes as a connection.
constexpr const char* kClosing = "[5] Tue 08Jul97 10:20:00 (000017) Closing connection";

// The answers of all getters for one line. It is filled by position, both in Decode and in the
// tests' braces, so members must keep this order: two swapped members of the same type would still
// compile.
struct Decoded {
    std::string tag;
    int day, month, year;
    // Empty when the line has no number in parentheses at all. Parentheses without digits give 0
    // instead, so the two cases stay distinct.
    std::optional<std::int32_t> number;
    std::string address;
    bool closing, sent, received;
    // Bytes divided by 1024, or 0.0 when no size can be read.
    double kilobytes;
    // Stays empty for received files: only a sent file has its name read.
    std::string fileName;
    // User is the answer when no phrase matches, so transfer lines and even an empty line have it.
    LoginKind kind;
};

// Asks every getter of one CLogLine and copies the text answers into strings, so the result does
// not depend on the line object, which is gone when this returns.
Decoded Decode(const std::string& text) {
    const CLogLine line(text);
    return {std::string(line.GetTag()),
            line.GetDay(),
            line.GetMonth(),
            line.GetYear(),
            line.GetConnectionNumber(),
            std::string(line.GetLocalAddress()),
            line.IsClosingConnection(),
            line.IsSentFile(),
            line.IsReceivedFile(),
            line.GetTransferSize(),
            std::string(line.GetSentFileName()),
            line.GetLoginKind()};
}

// Compares field by field with EXPECT rather than ASSERT, so one run reports every field that
// differs; the trace names the line they belong to.
void ExpectDecoded(const std::string& text, const Decoded& want) {
    const Decoded got = Decode(text);
    SCOPED_TRACE(text);
    EXPECT_EQ(got.tag, want.tag);
    EXPECT_EQ(got.day, want.day);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.address, want.address);
    EXPECT_EQ(got.closing, want.closing);
    EXPECT_EQ(got.sent, want.sent);
    EXPECT_EQ(got.received, want.received);
    // Allows a difference of a few units in the last place, unlike the tests further down that ask
    // for exactly equal sizes.
    EXPECT_DOUBLE_EQ(got.kilobytes, want.kilobytes);
    EXPECT_EQ(got.fileName, want.fileName);
    EXPECT_EQ(ToText(got.kind), ToText(want.kind));
}

// Each sample line sets the answers of its own phrase and leaves the others neutral. The received
// line, for one, has a size but no file name, and only the closing line has a login kind other
// than User.
TEST(LogLineTest, SampleLinesDecode) {
    ExpectDecoded(kConnect, {"[5]", 8, 7, 1997, 17, "192.168.0.10", false, false, false, 0.0, "",
                             LoginKind::User});
    ExpectDecoded(kSent, {"[3]", 8, 7, 1997, 17, "", false, true, false, 20.0, "/pub/readme.txt",
                          LoginKind::User});
    ExpectDecoded(kReceived,
                  {"[4]", 8, 7, 1997, 17, "", false, false, true, 100.0, "", LoginKind::User});
    ExpectDecoded(kClosing,
                  {"[5]", 8, 7, 1997, 17, "", true, false, false, 0.0, "", LoginKind::Closing});
}

// A getter must answer on any text, however short, without its phrase being there.
TEST(LogLineTest, MissingPhrasesGiveNeutralValues) {
    ExpectDecoded("",
                  {"", 0, 0, 0, std::nullopt, "", false, false, false, 0.0, "", LoginKind::User});
    // A line shorter than a whole tag gives the part it has as its tag.
    ExpectDecoded("[5",
                  {"[5", 0, 0, 0, std::nullopt, "", false, false, false, 0.0, "", LoginKind::User});
}

// The date is read by position, not by pattern. In "8Jul97" the day takes "8J" and gives 8, the
// month takes "ul9" and gives 0, and the year takes "7" and gives 2007. Years below 70 fall in the
// 2000s, the others up to 99 in the 1900s. Month names must match in case, the day is not checked
// against a range (45 stays 45), and a year too long for an int becomes 2147483647.
TEST(LogLineTest, DateFields) {
    const struct {
        const char* text;
        int day, month, year;
    } cases[] = {
        {"[5] Tue 8Jul97 10:15:32 x", 8, 0, 2007}, // one-digit day shifts month and year
        {"[5] Tue 08JUL97 10:15:32", 8, 0, 1997},
        {"[5] Tue 08Jul69 10:15:32", 8, 7, 2069},
        {"[5] Tue 08Jul70 10:15:32", 8, 7, 1970},
        {"[5] Tue 45Dec01 10:15:32", 45, 12, 2001},
        {"[5] Tue 00Jan00 10:15:32", 0, 1, 2000},
        {"[5] Tue 08Jul97", 0, 0, 0}, // no blank after the date
        {"no anchor 08Jul97 here", 0, 0, 0},
        {"[5] Tue 08Jul99999999999999999999 x", 8, 0, 2147483647},
    };
    for (const auto& c : cases) {
        const CLogLine line(c.text);
        EXPECT_EQ(line.GetDay(), c.day) << c.text;
        EXPECT_EQ(line.GetMonth(), c.month) << c.text;
        EXPECT_EQ(line.GetYear(), c.year) << c.text;
        // Left without values on purpose of the check: GetDate has to set all three, to zeros as
        // well when the line has no date.
        int day, month, year;
        line.GetDate(day, month, year);
        EXPECT_EQ(std::make_tuple(day, month, year), std::make_tuple(c.day, c.month, c.year))
            << c.text;
    }
}

// GetDate and the three single getters must agree on damaged lines too, whatever the right answer
// is; the table in DateFields fixes the values themselves.
TEST(LogLineTest, TheDateAtOnceAgreesWithItsFields) {
    test::ForEachKernelLevel([&] {
        // Blanks anywhere in or around the date fields.
        const std::string base = "[5] Tue 08Jul97 10:15:32 x";
        // The base has 26 bytes, so two replacement bytes and two forms of each text make 104
        // lines. At offset 15, for example, 'x' removes the blank that has to follow the date.
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (const char c : {' ', 'x'}) {
                std::string text = base;
                text[at] = c;
                // The second form ends with the changed byte itself, which tries every line length
                // from 1 byte to the whole line.
                for (const std::string& line : {text, text.substr(0, at + 1)}) {
                    const CLogLine decoded(line);
                    int day, month, year;
                    decoded.GetDate(day, month, year);
                    EXPECT_EQ(
                        std::make_tuple(day, month, year),
                        std::make_tuple(decoded.GetDay(), decoded.GetMonth(), decoded.GetYear()))
                        << '"' << line << '"';
                }
            }
        }
    });
}

// The number takes at most six characters after the parenthesis, so 1234567 gives 123456, and it
// needs no closing parenthesis. The address does need one: without it the answer is empty.
TEST(LogLineTest, ConnectionNumberAndAddress) {
    EXPECT_EQ(CLogLine("x (1234567) y").GetConnectionNumber(), 123456);
    EXPECT_EQ(CLogLine("x (abc) y").GetConnectionNumber(), 0);
    EXPECT_EQ(CLogLine("x (42").GetConnectionNumber(), 42);
    // One character after the phrase is skipped, whatever it is. Here that is the colon, so the
    // blank behind it stays in the address.
    EXPECT_EQ(CLogLine("x (Local address: 10.0.0.1)").GetLocalAddress(), " 10.0.0.1");
    EXPECT_EQ(CLogLine("x (Local address 10.0.0.1").GetLocalAddress(), "");
    EXPECT_EQ(CLogLine("x (Local address").GetLocalAddress(), "");
    // The getters answer independently, so one line can be closing and have an address. Which of
    // the two decides the kind of the line is settled by Decode, not here.
    const CLogLine both("[5] Tue 08Jul97 10:20:00 (000017) Closing connection (Local address a)");
    EXPECT_TRUE(both.IsClosingConnection());
    EXPECT_EQ(both.GetLocalAddress(), "a");
}

// The size needs both the dash after "sec" and a blank that ends the count, so a count at the end
// of the line gives 0.0, as does 1e999, which is too large for a double. Name and size fail
// separately: a line can have a name and no size, or a size and an empty name. Blanks inside a
// name are kept.
TEST(LogLineTest, TransferSizeAndFileName) {
    const struct {
        const char* text;
        double kilobytes;
        const char* name;
    } cases[] = {
        {"Sent file a b successfully (1 sec - 1536 bytes)", 1.5, "a b"},
        {"Sent file /x successfully (1 sec - 1536", 0.0, "/x"}, // count ends the line
        {"Sent file /x (1 sec - 1536 bytes)", 0.0, ""},         // no "successfully ("
        {"Sent file /x successfully (1 sec 1536 bytes)", 0.0, "/x"},
        {"Sent file /x successfully (1 sec - 1e999 bytes)", 0.0, "/x"},
        {"Sent file successfully (1 sec - 2048 bytes)", 2.0, ""},
        {"Sent filesuccessfully (", 0.0, ""},
    };
    for (const auto& c : cases) {
        const CLogLine line(c.text);
        EXPECT_DOUBLE_EQ(line.GetTransferSize(), c.kilobytes) << c.text;
        EXPECT_EQ(line.GetSentFileName(), c.name) << c.text;
    }
}

// Runs the same kind of mutation as the date test, on GetSentFile against IsSentFile,
// GetTransferSize and GetSentFileName.
TEST(LogLineTest, TheSentFileAtOnceAgreesWithItsFields) {
    test::ForEachKernelLevel([&] {
        // Past the plain sample, these lines put "successfully" where it can mislead a search:
        // twice in a row, before "Sent file", inside the name, or directly against its
        // parenthesis.
        const std::string lines[] = {
            kSent,
            "[3] Sent file /a successfully successfully (1 sec - 1024 bytes)",
            "[3] successfully Sent file /b successfully (1 sec - 2048 bytes)",
            "[3] Sent file /successfullyx successfully (3 sec - 512 bytes) successfully (",
            "[3] Sent file x successfully(1 sec - 5 bytes) successfully (",
        };
        for (const std::string& base : lines) {
            for (std::size_t at = 0; at < base.size(); ++at) {
                for (const char c : {' ', 'x', '('}) {
                    std::string text = base;
                    text[at] = c;
                    for (const std::string& line : {text, text.substr(0, at + 1)}) {
                        const CLogLine decoded(line);
                        const CSentFile sent = decoded.GetSentFile();
                        // ASSERT leaves only the callback, so a mismatch ends the pass at this
                        // kernel level.
                        ASSERT_EQ(sent.isSentFile, decoded.IsSentFile()) << line;
                        // GetTransferSize also answers for lines that are not sent files, as the
                        // 100 kilobytes of the received sample show, so agreement on size and name
                        // is asked of sent files only.
                        if (!sent.isSentFile)
                            continue;
                        // Compared exactly: both ways must arrive at the same double, not merely a
                        // close one.
                        EXPECT_EQ(sent.kilobytes, decoded.GetTransferSize()) << line;
                        EXPECT_EQ(sent.name, decoded.GetSentFileName()) << line;
                    }
                }
            }
        }
    });
}

// Decode reads lines of the usual layout in one pass: whatever byte of such a
// line changes, and wherever it ends, it must tell what the questions tell.
TEST(LogLineTest, TheFactsAtOnceAgreeWithTheQuestions) {
    test::ForEachKernelLevel([&] {
        // Beside the samples, these cover closing lines with other text or an address in
        // parentheses, an address that is never closed, and counts that are long, written with an
        // exponent, or preceded by a second blank.
        const std::string lines[] = {
            kConnect,
            kSent,
            kReceived,
            kClosing,
            "[5] Tue 08Jul97 10:20:00 (000017) Closing connection (idle timeout)",
            "[5] Tue 08Jul97 10:20:00 (000017) Closing connection (Local address 10.0.0.1)",
            "[5] Tue 08Jul97 10:20:00 (000017) connected (Local address 10.0.0.1",
            "[3] Tue 08Jul97 10:16:02 (000017) Sent file /a successfully (2 sec - 1234567890123456 "
            "bytes)",
            "[3] Tue 08Jul97 10:16:02 (000017) Sent file /b successfully (2 sec - 12.5e3 bytes)",
            "[4] Tue 08Jul97 10:16:02 (000017) Received file /c successfully (2 sec -  12 bytes)",
        };
        // Builds the expected facts from the getters and so states the rules of Decode. The tag
        // and the phrase must both fit: a "[3]" line that says "Received file" stays Other.
        const auto expect = [](const CLogLine& line) {
            CLineFacts facts;
            const std::string_view tag = line.GetTag();
            // The address is asked before the closing phrase, so a closing line with an address is
            // a connection. An empty address does not count and lets the closing check have its
            // turn.
            if (tag == "[5]" && !line.GetLocalAddress().empty()) {
                facts.kind = LineKind::Connection;
                facts.address = line.GetLocalAddress();
            } else if (tag == "[5]" && line.IsClosingConnection()) {
                facts.kind = LineKind::Closing;
            } else if (tag == "[3]" && line.IsSentFile()) {
                facts.kind = LineKind::Sent;
                facts.name = line.GetSentFileName();
                facts.kilobytes = line.GetTransferSize();
            } else if (tag == "[4]" && line.IsReceivedFile()) {
                // No name is set here, so Decode must leave it empty for received files.
                facts.kind = LineKind::Received;
                facts.kilobytes = line.GetTransferSize();
            }
            // A line of kind Other keeps the default number even when it has one in parentheses,
            // and the comparison below holds Decode to that.
            if (facts.kind != LineKind::Other)
                facts.number = line.GetConnectionNumber();
            return facts;
        };
        for (const std::string& base : lines) {
            for (std::size_t at = 0; at < base.size(); ++at) {
                // The bytes are chosen to change the structure of a line: parentheses move the
                // places where number, address and size are found, ']' and '9' spoil the tag
                // ("[5]" becomes "[9]", which is Other), and digits change or lengthen the
                // numbers.
                for (const char c : {' ', 'x', 'I', '(', ')', '9', ']'}) {
                    std::string text = base;
                    text[at] = c;
                    for (const std::string& line : {text, text.substr(0, at + 1)}) {
                        const CLogLine decoded(line);
                        const CLineFacts got = decoded.Decode();
                        const CLineFacts want = expect(decoded);
                        // The kind is asserted first, since the other fields mean little once it
                        // differs. The casts let a failure print plain numbers.
                        ASSERT_EQ(static_cast<int>(got.kind), static_cast<int>(want.kind)) << line;
                        EXPECT_EQ(got.number, want.number) << line;
                        EXPECT_EQ(got.address, want.address) << line;
                        EXPECT_EQ(got.name, want.name) << line;
                        EXPECT_EQ(got.kilobytes, want.kilobytes) << line;
                    }
                }
            }
        }
    });
}

// Lines of the usual layout are read with their digits eight at a time, and a
// closing line with more in parentheses without the questions: runs of digits
// shorter than, as long as and longer than eight, and closing lines with and
// without a local address, give what they say.
TEST(LogLineTest, UsualLinesWithLongNumbersAndParenthesesDecode) {
    // The number 012345 fills all six places and reads as 12345, which is checked for every kind
    // but Other.
    const std::string start = " Tue 08Jul97 10:16:02 (012345) ";
    const std::string sent = "[3]" + start + "Sent file /a successfully (";
    const std::string received = "[4]" + start + "Received file /b successfully (";
    const std::string five = "[5]" + start;
    // The durations and counts have runs of 7, 8, 9, 15, 16 and 18 digits, on both sides of the
    // eight-digit step. A blank after the count is enough to end it: "12 b" gives 12 / 1024, while
    // "12)" gives 0.0. With two blanks after the dash the count is empty and the size 0.0. A line
    // with an empty local address is Closing if it has that phrase, else Other.
    const struct {
        std::string text;
        LineKind kind;
        double kilobytes;
        std::string_view named; // the name of a sent file, the address of a connection
    } cases[] = {
        {sent + "0 sec - 1024 bytes)", LineKind::Sent, 1.0, "/a"},
        {sent + " sec - 2048 bytes)", LineKind::Sent, 2.0, "/a"},
        {sent + "1234567 sec - 12345678 bytes)", LineKind::Sent, 12345678 / 1024.0, "/a"},
        {sent + "12345678 sec - 123456789 bytes)", LineKind::Sent, 123456789 / 1024.0, "/a"},
        {sent + "123456789012345678 sec - 1 bytes)", LineKind::Sent, 1 / 1024.0, "/a"},
        {sent + "1 sec - 123456789012345 bytes)", LineKind::Sent, 123456789012345 / 1024.0, "/a"},
        {sent + "1 sec - 1234567890123456 bytes)", LineKind::Sent, 1234567890123456 / 1024.0, "/a"},
        {sent + "1 sec - 12345678", LineKind::Sent, 0.0, "/a"},
        {sent + "1 sec - 12.5 bytes)", LineKind::Sent, 12.5 / 1024.0, "/a"},
        {sent + "1 sec - 12 b", LineKind::Sent, 12 / 1024.0, "/a"},
        {sent + "1 sec - 12)", LineKind::Sent, 0.0, "/a"},
        {sent + "1 sec -  12 bytes)", LineKind::Sent, 0.0, "/a"},
        {received + "87654321 sec - 87654321 bytes)", LineKind::Received, 87654321 / 1024.0, ""},
        {received + "9 sec - 9 bytes)", LineKind::Received, 9 / 1024.0, ""},
        {five + "Closing connection", LineKind::Closing, 0.0, ""},
        {five + "Closing connection (idle timeout)", LineKind::Closing, 0.0, ""},
        {five + "Closing connection (Local address 10.0.0.1)", LineKind::Connection, 0.0,
         "10.0.0.1"},
        {five + "Closing connection(Local address a) (b)", LineKind::Connection, 0.0, "a"},
        {five + "Closing connection (Local address 10.0.0.1", LineKind::Closing, 0.0, ""},
        {five + "Closing connection (x) (Local address )", LineKind::Closing, 0.0, ""},
        {five + "connected (Local address 10.0.0.1)", LineKind::Connection, 0.0, "10.0.0.1"},
        {five + "connected (Local address )", LineKind::Other, 0.0, ""},
        {five + "connected (Local address ) Closing connection", LineKind::Closing, 0.0, ""},
    };
    test::ForEachKernelLevel([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            const CLineFacts facts = DecodeLine(c.text);
            ASSERT_EQ(static_cast<int>(facts.kind), static_cast<int>(c.kind));
            // Exact comparison works because the counts, up to 1234567890123456, are below 2^53
            // and division by 1024 only changes the exponent.
            EXPECT_EQ(facts.kilobytes, c.kilobytes);
            // For every kind but Sent this looks at the address, so received and closing lines are
            // checked to have none.
            EXPECT_EQ(facts.kind == LineKind::Sent ? facts.name : facts.address, c.named);
            if (c.kind != LineKind::Other) {
                EXPECT_EQ(facts.number, 12345);
            }
        }
    });
}

// The phrases of the login kind and of a transfer's size are searched for
// sixteen positions at a time, with the last positions in a block that
// overlaps the one before: a phrase at every offset of texts of every length
// around that width is found where the standard library finds it.
TEST(LogLineTest, PhraseSearchesFindWhatTheStandardLibraryFinds) {
    test::ForEachKernelLevel([&] {
        // The expected kind by plain searches. The order matters: "ANONYMOUS" or "IP" anywhere in
        // the text wins over "Closing".
        const auto loginKind = [](std::string_view text) {
            if (text.find("ANONYMOUS") != npos || text.find("IP") != npos)
                return LoginKind::Anonymous;
            if (text.find("Closing") != npos)
                return LoginKind::Closing;
            return LoginKind::User;
        };
        // Fillers rich in the phrases' first and last bytes, so that near misses abound.
        for (const std::string_view phrase : {"IP", "ANONYMOUS", "Closing"}) {
            for (const char filler : {'x', 'I', 'P', 'S', 'g', 'C'}) {
                // Lengths run from the bare phrase to 71 bytes, so texts shorter than one block of
                // sixteen, exact multiples of it and the lengths between all occur.
                for (std::size_t length = phrase.size(); length < 72; ++length) {
                    // The bound includes the offset where the phrase ends with the text, which is
                    // the one that needs the last, overlapping block.
                    for (std::size_t at = 0; at + phrase.size() <= length; ++at) {
                        // Built anew for each offset, because the check below spoils the phrase in
                        // place.
                        std::string text(length, filler);
                        text.replace(at, phrase.size(), phrase);
                        ASSERT_EQ(ToText(GetLoginKind(text)), ToText(loginKind(text))) << text;
                        // One byte of the phrase changed: no longer found there.
                        text[at + phrase.size() - 1] = '#';
                        ASSERT_EQ(ToText(GetLoginKind(text)), ToText(loginKind(text))) << text;
                    }
                }
            }
        }
        // "successfully" at every offset of a transfer line's tail, through names
        // of every length, on lines of the usual layout.
        for (const char* start : {"[3] Tue 08Jul97 10:16:02 (000017) Sent file ",
                                  "[4] Tue 08Jul97 10:16:02 (000017) Received file "}) {
            // The names consist of 's', the first letter of "successfully", so each byte of a name
            // looks like the start of the phrase. Length 0 leaves two blanks in a row and must
            // give an empty name.
            for (std::size_t length = 0; length < 48; ++length) {
                const std::string name(length, 's');
                // The first tail gives 2048 / 1024 = 2 kilobytes; the second stops after the
                // parenthesis and has no size to read.
                const struct {
                    const char* tail;
                    double kilobytes;
                } tails[] = {{" successfully (2 sec - 2048 bytes)", 2.0}, {" successfully (", 0.0}};
                for (const auto& [tail, kilobytes] : tails) {
                    const std::string text = start + name + tail;
                    const CLogLine line(text);
                    const CLineFacts facts = DecodeLine(text);
                    SCOPED_TRACE(text);
                    ASSERT_NE(facts.kind, LineKind::Other);
                    // Checked against the getter and against the known value, so an error common
                    // to both ways of reading shows as well.
                    EXPECT_EQ(facts.kilobytes, line.GetTransferSize());
                    EXPECT_EQ(facts.kilobytes, kilobytes);
                    if (facts.kind == LineKind::Sent) {
                        EXPECT_EQ(facts.name, name);
                    }
                }
            }
        }
    });
}

// A transfer's byte count is read eight bytes at a time: whatever byte stands
// in it, the size is what atof makes of the count up to its blank.
TEST(LogLineTest, EveryByteInATransferSizeReadsAsAtofReadsIt) {
    test::ForEachKernelLevel([&] {
        // Nine digits, one more than a single step of eight reads.
        const std::string count = "123456789";
        for (int byte = 0; byte < 256; ++byte) {
            // The byte is inserted, not substituted, so every field has ten bytes; the last offset
            // puts it after all the digits.
            for (std::size_t at = 0; at <= count.size(); ++at) {
                std::string field =
                    count.substr(0, at) + static_cast<char>(byte) + count.substr(at);
                // The cuts give counts of one to three bytes, one that ends a digit after the
                // inserted byte, and the whole field. At offset 9 that fourth cut would be 11,
                // which the min below brings back to 10.
                for (const std::size_t cut :
                     {std::size_t{1}, std::size_t{2}, std::size_t{3}, at + 2, field.size()}) {
                    const std::string number = field.substr(0, std::min(cut, field.size()));
                    const std::string text =
                        "[3] Tue 08Jul97 10:16:02 (000017) Sent file /a successfully (1 sec - " +
                        number + " bytes)";
                    // An inserted blank ends the count early: at offset 3 the field is "123
                    // 456789", and the size must be that of 123 alone.
                    const std::size_t blank = number.find(' ');
                    const double expected =
                        AtoF(blank == std::string::npos ? number : number.substr(0, blank)) /
                        1024.0;
                    // PrintToString escapes bytes that cannot be printed, among them the zero
                    // byte, so a failure still shows which count it was.
                    SCOPED_TRACE(testing::PrintToString(number));
                    // Plain equality is enough here: digits with a single foreign byte cannot
                    // spell "nan", the one value that would differ from itself.
                    EXPECT_EQ(DecodeLine(text).kilobytes, expected);
                    EXPECT_EQ(CLogLine(text).GetTransferSize(), expected);
                }
            }
        }
    });
}

// Transfer lines of every shape, those that the one-pass decoding reads and
// those it leaves to the questions: fractional and odd durations, byte counts
// with fractions, exponents and signs, names that hold the phrases, other
// separators. Each size is the reference decoder's, and where the count is a
// finite decimal number, what the C library's atof reads of it.
TEST(LogLineTest, TransferLinesOfEveryShapeReadAsTheReferenceAndAtof) {
    // The first two have the usual layout. The others have a short number, no date or number at
    // all, the phrase inside the name, or no blank before the parenthesis.
    const char* const starts[] = {
        "[3] Tue 08Jul97 10:16:02 (000017) Sent file /pub/a.bin successfully (",
        "[4] Tue 08Jul97 10:16:02 (000017) Received file /in/b.zip successfully (",
        "[3] Tue 08Jul97 10:16:02 (17) Sent file /a successfully (",
        "[4] Received file /b successfully (",
        "[3] Tue 08Jul97 10:16:02 (000017) Sent file /successfully/x successfully (",
        "[3] Tue 08Jul97 10:16:02 (000017) Sent file /x successfully(",
    };
    const char* const durations[] = {"2", "2.5", "0.001", "", "12345678", "-1", "1e3"};
    // All four contain "sec -" and one more character. That character is skipped whatever it is,
    // so the same size is expected with each of them.
    const char* const separators[] = {" sec - ", " sec -\t", "sec - ", " sec -x"};
    // A count marked false must give 0.0 although atof reads something else: 0x1A is 26 to atof,
    // and 1e999 is infinity. Counts that are only partly numbers stay true and are read as far as
    // they go: "12Ex" is 12 and "7e1.5" is 70.
    const struct {
        const char* count;
        bool decimal; // a finite decimal number, read as atof reads it
    } counts[] = {
        {"9437184", true},
        {"1536", true},
        {"12E3", true},
        {"12e3", true},
        {"1.5E3", true},
        {"12E+3", true},
        {"12E-3", true},
        {"12.", true},
        {".5", true},
        {"+512", true},
        {"-512", true},
        {"00000012", true},
        {"12345678", true},
        {"123456789012345", true},
        {"1234567890123456789", true},
        {"9437184.75", true},
        {"12E", true},
        {"12Ex", true},
        {"7e1.5", true},
        {"", true},
        {"0x1A", false},
        {"inf", false},
        {"nan", false},
        {"1e999", false},
    };
    // With the empty tail no blank follows the count, so the size must be 0.0 for every count.
    const char* const tails[] = {" bytes)", " b", ""};
    test::ForEachKernelLevel([&] {
        // Six starts, seven durations, four separators, 24 counts and three tails make 12096 lines
        // in each pass.
        for (const char* start : starts)
            for (const char* duration : durations)
                for (const char* separator : separators)
                    for (const auto& [count, decimal] : counts)
                        for (const char* tail : tails) {
                            const std::string text =
                                std::string(start) + duration + separator + count + tail;
                            SCOPED_TRACE(testing::PrintToString(text));
                            const model::CReferenceLine want = model::ReferenceDecode(text);
                            const CLineFacts facts = DecodeLine(text);
                            ASSERT_EQ(static_cast<int>(facts.kind),
                                      static_cast<int>(want.lineKind));
                            EXPECT_TRUE(model::SameKilobytes(facts.kilobytes, want.kilobytes))
                                << facts.kilobytes << " != " << want.kilobytes;
                            // The getter is held to the same reference as DecodeLine, since the
                            // two may take different ways through the line.
                            EXPECT_TRUE(model::SameKilobytes(CLogLine(text).GetTransferSize(),
                                                             want.kilobytes));
                            // The count ends at the first blank after it.
                            const double atof = std::atof(count) * (1.0 / 1024.0);
                            // Signs and fractions are kept: -512 gives -0.5, and 12e3 gives 12000
                            // / 1024 = 11.71875.
                            const double expected = std::string_view(tail).empty() ? 0.0
                                                    : decimal                      ? atof
                                                                                   : 0.0;
                            // Checks the reference decoder itself against the C library, so that
                            // the comparisons above rest on more than two decoders agreeing.
                            EXPECT_EQ(want.kilobytes, expected);
                        }
    });
}

// The phrases match anywhere in the line and only in this case: "get file.ZIP" is Anonymous
// because of the "IP" in its ending, while "user anonymous" is User. "IP Closing" shows that
// Anonymous goes before Closing.
TEST(LogLineTest, LoginKind) {
    const struct {
        const char* text;
        LoginKind kind;
    } cases[] = {
        {"USER ANONYMOUS", LoginKind::Anonymous}, {"get file.ZIP", LoginKind::Anonymous},
        {"IP Closing", LoginKind::Anonymous},     {"Closing connection", LoginKind::Closing},
        {"user anonymous", LoginKind::User},      {"", LoginKind::User},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToText(CLogLine(c.text).GetLoginKind()), ToText(c.kind)) << c.text;
}

} // namespace
} // namespace orvelle
