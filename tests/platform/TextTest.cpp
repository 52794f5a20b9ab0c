/*
 * Checks the text helpers: CSV fields, reading of integers and decimals, two-decimal output, and
 * searches for phrases and line ends. The conversions are held against tables of exact results.
 * The searches are also compared with std::string_view::find over generated texts, once at each
 * kernel level, so that the vector code and the scalar code must agree.
 */
#include "platform/Text.h"

#include "support/KernelLevels.h"

#include <climits>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(TextTest, CsvFieldsAreQuotedUtf8ThatNoSpreadsheetRuns) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        // A leading character that would start a formula.
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\r=1", "\"'\r=1\""},
        // The same characters elsewhere, and other first characters.
        {"a=b+c-d@e\tf", "a=b+c-d@e\tf"},
        {" =1", " =1"},
        {"'=1", "'=1"},
        {"/pub/-x", "/pub/-x"},
        {"", ""},
        // Quoting, and names that are not UTF-8 read as Latin-1.
        {"a,b", "\"a,b\""},
        {"line\nend", "\"line\nend\""},
        {"caf\xe9", "caf\xc3\xa9"},
        {"=caf\xe9", "'=caf\xc3\xa9"},
        {"na\xc3\xafve", "na\xc3\xafve"},
    };
    for (const auto& c : cases) {
        // Starting with text already in `out` shows that the helper appends, and that the guard
        // looks at the first character of the field, not of the whole line.
        std::string out = "x,";
        AppendCsvText(out, c.text);
        EXPECT_EQ(out, "x," + c.field) << c.text;
    }
}

TEST(TextTest, IntegersReadAsTheCLibraryReadsThem) {
    const struct {
        const char* text;
        long value;
    } cases[] = {
        {"17", 17},
        {"000017", 17},
        {"  \t42x", 42},
        {"-8", -8},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"12 34", 12},
        {"99999999999999999999999", LONG_MAX},
        {"-99999999999999999999999", LONG_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadInteger<long>(c.text), c.value) << '"' << c.text << '"';
    // Where long has 64 bits this number fits into it, so the result must be clamped to the range
    // of int rather than cut to its low bits.
    EXPECT_EQ(AtoI("99999999999"), INT_MAX);
    EXPECT_EQ(AtoI("-99999999999"), INT_MIN);
    EXPECT_EQ(AtoI("-2147483648"), INT_MIN);
}

// A number is read as far as it goes, so "12abc" is 12 and "0x10" stops after its zero. Overflow
// (1e999) and underflow (1e-400) both give 0, as do "inf" and "nan".
TEST(TextTest, OnlyFiniteDecimalNumbersAreSizes) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1536", 1536.0}, {" 1.5e3", 1500.0}, {"-2", -2.0}, {"+.5", 0.5},  {"12abc", 12.0},
        {"1e999", 0.0},   {"inf", 0.0},       {"nan", 0.0}, {"0x10", 0.0}, {"", 0.0},
        {".", 0.0},       {"1e-400", 0.0},    {"3.", 3.0},  {"-", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtoF(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextTest, FixedPointHasTwoDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.00"},   {1.5, "1.50"}, {2.0 / 3.0, "0.67"}, {1234567.891, "1234567.89"},
        {0.125, "0.12"}, // halfway cases round as the binary value lies: 0.125 is exact, to even
    };
    for (const auto& c : cases) {
        std::string out;
        AppendFixed2(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

TEST(TextTest, FindsTheFirstOccurrence) {
    EXPECT_EQ(Find("a ] b ] c", "] "), 2u);
    EXPECT_EQ(Find("abc", "abcd"), npos);
    // The explicit length keeps the NUL inside the view; a plain literal would end at it and the
    // phrase would be missing.
    EXPECT_EQ(Find(std::string_view("x\0IP", 4), "IP"), 2u);
    // Positions and counts outside the text are clamped, where substr of the standard library
    // would throw for a start past the end.
    EXPECT_EQ(From("abc", 5), "");
    EXPECT_EQ(Left("abc", -1), "");
    EXPECT_EQ(Left("abc", 10), "abc");
}

TEST(TextTest, SearchesAgreeWithTheStandardLibrary) {
    // At every kernel level.
    test::ForEachKernelLevel([&] {
        // Texts of every length around the vector widths, over a small alphabet
        // so that partial matches abound.
        std::uint32_t state = 7;
        // The seed is set anew for each kernel level, so all levels search the same texts. The
        // upper 16 bits are used because the low bits of such a generator repeat after short
        // periods.
        const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
        const std::string phrases[] = {"a",
                                       "ab",
                                       "IP",
                                       "aab",
                                       "abxab",
                                       "aabbaab",
                                       "Sent file",
                                       "(Local address",
                                       "ab\r\nabab\r\nababa\r\nab",
                                       "abababababababababababababababababab"};
        for (int round = 0; round < 3000; ++round) {
            std::string text(next() % 200, 'a');
            for (char& c : text)
                c = "ab\r\nx"[next() % 5];
            for (const std::string& phrase : phrases)
                ASSERT_EQ(Find(text, phrase), std::string_view(text).find(phrase))
                    << text << phrase;
            // Line ends in the padding after the text do not count.
            const std::string padded = text + std::string(64, '\n');
            // One bit for each byte, rounded up to whole words: 65 bytes need two. The words start
            // as all ones, so a bit that is left unwritten shows up as a false line end.
            std::vector<std::uint64_t> bits((text.size() + 63) / 64, ~std::uint64_t{0});
            MarkLineEnds(padded.data(), text.size(), bits.data());
            // Runs to the end of the last word, past the text, where the bits must be clear
            // although the padding is full of line feeds.
            for (std::size_t i = 0; i < bits.size() * 64; ++i) {
                const bool end = i < text.size() && (text[i] == '\r' || text[i] == '\n');
                ASSERT_EQ((bits[i / 64] >> (i % 64) & 1) != 0, end) << text << " at " << i;
            }
        }
        // Near misses: the phrase with one byte changed, at every offset, then the phrase itself.
        for (const std::string& phrase : phrases) {
            for (std::size_t changed = 0; changed < phrase.size(); ++changed) {
                for (std::size_t offset = 0; offset < 40; ++offset) {
                    std::string miss = phrase;
                    // No phrase contains '#', so a match can never include the changed byte.
                    miss[changed] = '#';
                    const std::string text = std::string(offset, 'x') + miss + "yy" + phrase + "z";
                    ASSERT_EQ(Find(text, phrase), std::string_view(text).find(phrase))
                        << text << " / " << phrase;
                    // Ends the text right after the near miss, so a search that accepts a partial
                    // match at the very end is caught.
                    ASSERT_EQ(Find(text.substr(0, offset + miss.size()), phrase), npos) << text;
                }
            }
        }
    });
}

} // namespace
} // namespace orvelle
