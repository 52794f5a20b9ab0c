// Texts between UTF-16 and the bytes of the core: what Windows gives comes back unchanged.
#include "platform/WideText.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(WideTextTest, Utf16ComesBackUnchanged) {
    const struct {
        std::u16string wide;
        std::string bytes;
    } cases[] = {
        {u"C:\\logs\\ftp.log", "C:\\logs\\ftp.log"},
        {u"", ""},
        {u"Gr\u00fc\u00dfe.rpt", "Gr\xc3\xbc\xc3\x9f"
                                 "e.rpt"},
        {u"\u65e5\u5fd7.log", "\xe6\x97\xa5\xe5\xbf\x97.log"},
        {u"\U0001F600.log", "\xf0\x9f\x98\x80.log"}, // a pair of surrogates: one character
        // Halves of no pair, which Windows allows in file names.
        {std::u16string(u"a") + char16_t(0xD83D) + u"b", "a\xed\xa0\xbd"
                                                         "b"},
        {std::u16string(1, char16_t(0xDE00)) + u".log", "\xed\xb8\x80.log"},
        {std::u16string(u"x") + char16_t(0xD83D), "x\xed\xa0\xbd"},
        {std::u16string(1, char16_t(0xFFFF)), "\xef\xbf\xbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.wide), c.bytes) << c.bytes;
        EXPECT_EQ(Utf16FromUtf8(c.bytes), c.wide) << c.bytes;
    }
}

TEST(WideTextTest, BytesThatAreNoUtf8AreLatin1) {
    const struct {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"caf\xe9.log", u"caf\u00e9.log"},                 // a lone lead byte of Latin-1
        {"\xc0\xaf", u"\u00c0\u00af"},                     // an overlong "/" is no "/"
        {"\xe6\x97", u"\u00e6\u0097"},                     // cut short
        {"\xf4\x90\x80\x80", u"\u00f4\u0090\u0080\u0080"}, // beyond U+10FFFF
        {"\x80z", u"\u0080z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16FromUtf8(c.bytes), c.wide) << c.bytes;
}

// A command line of Windows: the start-up code of the program splits it
// again, and each argument must come back whole and unchanged.
TEST(QuoteWindowsArgument, TheArgumentComesBackAsItWas) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"Results.rpt", R"("Results.rpt")"},
        {R"(C:\Reports\week 27.rpt)", R"("C:\Reports\week 27.rpt")"},
        {"", R"("")"},
        {"a & b | c > d", R"("a & b | c > d")"},
        {R"(say "hi".rpt)", R"("say \"hi\".rpt")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(C:\dir\)", R"("C:\dir\\")"},
        {R"(\\server\share\r.rpt)", R"("\\server\share\r.rpt")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

#ifdef _WIN32
// Windows without its long paths enabled refuses names of 260 characters or more unless they
// come in the "\\?\" form, which the system takes as it is: full, with backslashes.
TEST(WidePathTest, LongNamesGetTheirFullLongForm) {
    const std::string a(150, 'a'), b(150, 'b');
    const std::wstring wa(150, L'a'), wb(150, L'b');
    const struct {
        std::string path;
        std::wstring wide;
    } cases[] = {
        {"C:\\logs\\ftp.log", L"C:\\logs\\ftp.log"},
        {"C:/logs/" + a, L"C:/logs/" + wa}, // short names stay as they are
        {"C:\\" + a + "\\" + b, L"\\\\?\\C:\\" + wa + L"\\" + wb},
        {"C:/" + a + "/x/../" + b, L"\\\\?\\C:\\" + wa + L"\\" + wb},
        {"\\\\server\\share\\" + a + "\\" + b, L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wb},
        {"\\\\?\\C:\\" + a + "\\" + b, L"\\\\?\\C:\\" + wa + L"\\" + wb},
        {"C:\\" + a + "\\\xc3\xa9t\xc3\xa9\\" + b, L"\\\\?\\C:\\" + wa + L"\\\u00e9t\u00e9\\" + wb},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidePath(c.path), c.wide) << c.path;
}
#endif

} // namespace
} // namespace orvelle
