// Sites and file names come from the log as bytes: whatever they hold, the
// JSON, CSV and HTML forms are valid UTF-8, with names that are no UTF-8 read
// as Latin-1 and those that are kept as they are.
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvelle {
namespace {

using namespace test;

// Whether `text` is UTF-8, decoded code point by code point: the shortest
// form of each, none of the surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
    // The loop header has no step: the body moves i by one for ASCII, or by the whole sequence
    // once it has passed the checks.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        // The smallest code point that needs this length. Comparing with it after decoding catches
        // overlong forms: C0 80 decodes to 0, below 0x80.
        char32_t code, least;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            // The mask also lets F5 to F7 through. The range check below turns them away: F5 80 80
            // 80 decodes to 0x140000.
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            // A continuation byte with no lead before it (80 to BF), or F8 to FF.
            return false;
        }
        // Must come before the loop that reads text[i + k], so that a sequence cut short by the
        // end of the text is not read past it.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: DF BF gives 0x1F, then (0x1F << 6) | 0x3F =
            // 0x7FF.
            code = (code << 6) | (next & 0x3F);
        }
        // ED A0 80 decodes to 0xD800, the first surrogate, and F4 90 80 80 to 0x110000, one past
        // the last code point.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The bytes read as Latin-1, in UTF-8.
std::string Latin1(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a byte such as E9 would be negative without the cast and pass for
        // ASCII.
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            text.push_back(c);
        } else {
            // Two bytes are enough for any value up to FF: E9 becomes C3 (0xC0 | 3) and A9 (0x80 |
            // 0x29).
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

TEST(InvalidUtf8Test, EveryClassOfSequenceComesOutAsUtf8InEveryForm) {
    const struct {
        const char* name;
        // A hex escape takes in every hex digit that follows, so the case with an A after C3 is
        // written as two literals.
        std::string bytes;
        // Selects the expected text: the bytes unchanged, or their Latin-1 reading.
        bool valid;
    } classes[] = {
        {"lone continuation bytes", "\x80\xBF", false},
        {"overlong two-byte form of C0", "\xC0\x80", false},
        {"overlong two-byte form of C1", "\xC1\xBF", false},
        {"overlong three-byte form", "\xE0\x80\xAF", false},
        {"overlong three-byte form, highest", "\xE0\x9F\xBF", false},
        {"overlong four-byte form", "\xF0\x80\x80\xAF", false},
        {"overlong four-byte form, highest", "\xF0\x8F\xBF\xBF", false},
        {"first surrogate", "\xED\xA0\x80", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"a surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"lead byte F6", "\xF6\x80\x80\x80", false},
        {"lead byte F7", "\xF7\xBF\xBF\xBF", false},
        {"five-byte form F8", "\xF8\x88\x80\x80\x80", false},
        {"six-byte form FC", "\xFC\x84\x80\x80\x80\x80", false},
        {"byte FE", "\xFE", false},
        {"byte FF", "\xFF", false},
        {"two-byte form cut short", "\xC3", false},
        {"three-byte form cut short", "\xE2\x82", false},
        {"four-byte form cut short", "\xF0\x9F\x98", false},
        {"lead byte before ASCII",
         "\xC3"
         "A",
         false},
        {"three-byte form broken by ASCII", "\xE2(\xA1", false},
        {"Latin-1", "caf\xE9", false},
        {"U+0080", "\xC2\x80", true},
        {"U+07FF", "\xDF\xBF", true},
        {"U+0800", "\xE0\xA0\x80", true},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"U+10000", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    };
    const struct {
        ReportFormat format;
        const char* name;
    } formats[] = {
        {ReportFormat::Json, "json"},          {ReportFormat::Csv, "csv"},
        {ReportFormat::CsvFiles, "csv-files"}, {ReportFormat::CsvDays, "csv-days"},
        {ReportFormat::Html, "html"},
    };
    CTempDir dir;
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        const std::string site = "10.0.0." + c.bytes;
        const std::string name = "/pub/" + c.bytes + ".txt";
        const std::string log = CrLf({Connect(1, site), Login(1, "bob"), Sent(1, name, 2048)});
        // The whole string is converted, not just the bad bytes; its ASCII parts come out the
        // same.
        const std::string shownSite = c.valid ? site : Latin1(site);
        const std::string shownName = c.valid ? name : Latin1(name);
        for (const auto& f : formats) {
            SCOPED_TRACE(f.name);
            // A new window and dialog for each form, so no run starts from the state of another.
            CFakeWindow window;
            window.m_checked[ControlId::SaveNames] = true;
            CAnalyzerDlg dlg(window);
#ifdef _WIN32
            // File names on Windows are UTF-16, not bytes, so the log has a plain name there and
            // only its contents carry the sequence.
            const std::string logPath = dir.Write("ftp.log", log);
#else
            // The log's path, which the reports show, of the same bytes.
            const std::string logPath = dir.Write("ftp" + c.bytes + ".log", log);
#endif
            const CRunSettings runSettings = SettingsOf(logPath, dir.Path("report"), f.format);
            dlg.RunFromControls(runSettings);
            ASSERT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
            // The runs share one report path, so each report is read before the next run.
            const std::string report = ReadFile(runSettings.reportPath);
            EXPECT_TRUE(IsUtf8(report)) << report;
            // Valid UTF-8 alone would also hold for a report that dropped or replaced the bytes,
            // so the expected text must be found too.
            EXPECT_NE(report.find(shownSite), std::string::npos) << report;
            // File names are not looked for in these two forms; a csv-days row has only the
            // address, the date and figures.
            if (f.format != ReportFormat::Csv && f.format != ReportFormat::CsvDays) {
                EXPECT_NE(report.find(shownName), std::string::npos) << report;
            }
            // Parsing undoes the JSON escapes and compares whole values, where the search above
            // would accept a longer string containing the name.
            if (f.format == ReportFormat::Json) {
                const auto json = nlohmann::json::parse(report);
                EXPECT_EQ(json["sites"][0]["address"], shownSite);
                EXPECT_EQ(json["sites"][0]["files"][0]["name"], shownName);
            }
        }
    }
}

} // namespace
} // namespace orvelle
