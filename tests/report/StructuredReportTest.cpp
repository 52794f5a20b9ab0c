// The JSON and CSV forms carry the figures of the text report.
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <tuple>

namespace orvelle {
namespace {

using namespace test;

// Runs the analyzer through a fake window and checks that the JSON, CSV and HTML reports agree
// with the text report, with a JSON library and with literal expected output. For small.log the
// text report is read back into Block values, the other forms are turned into the same values, and
// the two lists are compared as strings. The fixture's Run makes a new dialog per run but keeps
// one window, so a test sets the controls first and the settings carry over to its next run. The
// StructuredTextTest cases write short logs of their own to reach byte counts, quoting and
// escapes.
const std::string kData = ORVELLE_TEST_DATA;

// One site block of the text report.
struct Block {
    // Figures stay as the strings the text report prints, unit included, so a comparison also
    // catches a change in rounding or in the number of decimals. The order of the fields matters:
    // the tests below fill a Block by position, leaving the files to be appended later.
    std::string address{};
    std::string down{};
    std::string up{};
    std::string total{};
    std::string visitors{};
    std::string anonymous{};
    std::vector<std::pair<std::string, std::string>> files{};
    friend bool operator==(const Block&, const Block&) = default;
};

// Reads the text report line by line: a site line opens a new block and the lines after it fill
// the last one opened. A figure line must therefore come after a site line, since back() on an
// empty vector is undefined. Lines that match no label, such as the report's header, are passed
// over.
std::vector<Block> ParseText(const std::string& report) {
    std::vector<Block> blocks;
    std::istringstream in(report);
    std::string line;
    // A file line is four blanks, the name, a blank, a run of dots and the count. The first group
    // is greedy, so a name with blanks in it stays whole: "    a b ...12 time(s)" gives "a b" and
    // "12".
    const std::regex file("    (.*) \\.*(\\d+) time\\(s\\)");
    while (std::getline(in, line)) {
        // getline has taken off the LF and leaves the CR, so even a blank line holds one character
        // here. A report with bare LF line ends would make this pop_back undefined on its first
        // empty line.
        line.pop_back(); // CR
        std::smatch m;
        // Called once rfind with position 0 has found the label at the start of the line, which
        // makes the substr valid. The visitors line is cut by hand instead, because more text
        // follows its figure: its label is 21 characters long and the figure ends at the tab.
        const auto after = [&](const std::string& label) { return line.substr(label.size()); };
        if (line.rfind("-------------  Site : ", 0) == 0)
            blocks.push_back({after("-------------  Site : ")});
        else if (line.rfind("Total Mbytes downloaded : ", 0) == 0)
            blocks.back().down = after("Total Mbytes downloaded : ");
        else if (line.rfind("Total Mbytes uploaded : ", 0) == 0)
            blocks.back().up = after("Total Mbytes uploaded : ");
        else if (line.rfind("Total Mbytes transferred : ", 0) == 0)
            blocks.back().total = after("Total Mbytes transferred : ");
        else if (line.rfind("Number of visitors : ", 0) == 0)
            blocks.back().visitors = line.substr(21, line.find('\t') - 21);
        else if (line.rfind("Number of Anonymous : ", 0) == 0)
            blocks.back().anonymous = after("Number of Anonymous : ");
        else if (std::regex_match(line, m, file))
            blocks.back().files.emplace_back(m[1], m[2]);
    }
    return blocks;
}

std::string Fixed2(double value) {
    std::string text;
    AppendFixed2(text, value);
    return text;
}

class StructuredReportTest : public ::testing::Test {
protected:
    // Runs small.log once in the given form and returns the bytes of the report. The returned
    // string is a copy, so a test can hold the text report while the next run writes another form
    // to the same path. The form comes from the settings, as the path has no extension to choose
    // it by.
    std::string Run(ReportFormat format, bool saveNames = true) {
        m_window.m_checked[ControlId::SaveNames] = saveNames;
        CAnalyzerDlg dlg(m_window);
        const CRunSettings runSettings =
            SettingsOf(kData + "/small.log", m_dir.Path("report"), format);
        // A fixed time of writing, 2026-12-21 13:05:09 UTC, so that the date in the report can be
        // compared literally.
        dlg.m_clock = [] { return std::time_t(1797858309); };
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        // Copied out here because the dialog ends with this method.
        m_summary = dlg.GetSummary();
        return ReadFile(runSettings.reportPath);
    }

    CTempDir m_dir;
    CFakeWindow m_window;
    // Belongs to the last Run: a test that compares it with a report must not run another form in
    // between.
    CRunSummary m_summary;
};

// Rebuilds the text report's blocks from the JSON numbers, then recomputes the totals and the list
// of top files from the sites and compares those as well. The JSON run comes second, so the
// summary checked at the end is its own.
TEST_F(StructuredReportTest, JsonCarriesTheFiguresOfTheTextReport) {
    const auto text = ParseText(Run(ReportFormat::Text));
    const auto json = nlohmann::json::parse(Run(ReportFormat::Json));
    std::vector<Block> blocks;
    for (const auto& site : json["sites"]) {
        // The JSON holds numbers and the text report holds strings, so each number is put back
        // into the text form: two decimals and the unit for megabytes, plain digits for the
        // counts.
        Block block{site["address"],
                    Fixed2(site["mb_downloaded"]) + " MB",
                    Fixed2(site["mb_uploaded"]) + " MB",
                    Fixed2(site["mb_transferred"]) + " MB",
                    std::to_string(site["visitors"].get<unsigned>()),
                    std::to_string(site["anonymous"].get<unsigned>())};
        EXPECT_DOUBLE_EQ(site["kb_downloaded"].get<double>() / 1024, site["mb_downloaded"]);
        for (const auto& file : site["files"])
            block.files.emplace_back(file["name"], std::to_string(file["count"].get<unsigned>()));
        blocks.push_back(block);
    }
    // Vectors are equal only in the same order, so this also fixes the order of the sites and of
    // the files within a site.
    EXPECT_EQ(blocks, text);
    EXPECT_EQ(json["logs"], nlohmann::json::array({kData + "/small.log"}));
    EXPECT_EQ(json["first_date"], "1997-07-08");
    EXPECT_EQ(json["last_date"], "1997-07-11");
    EXPECT_TRUE(json["date_window"].is_null());
    EXPECT_TRUE(json["site_filter"].is_null());
    EXPECT_EQ(json["format_version"], 3);
    // The offset is that of the machine's time zone, so this expects the tests to run where UTC is
    // the local time on that date.
    EXPECT_EQ(json["written"], "2026-12-21T13:05:09+00:00");
    // All sites together, and the most downloaded files among them.
    double kbDown = 0, kbUp = 0;
    unsigned visitors = 0, anonymous = 0;
    std::vector<std::tuple<unsigned, std::string, std::string>> files;
    for (const auto& site : json["sites"]) {
        kbDown += site["kb_downloaded"].get<double>();
        kbUp += site["kb_uploaded"].get<double>();
        visitors += site["visitors"].get<unsigned>();
        anonymous += site["anonymous"].get<unsigned>();
        for (const auto& file : site["files"])
            files.emplace_back(file["count"], file["name"], site["address"]);
    }
    const auto& totals = json["totals"];
    EXPECT_EQ(totals["sites"], json["sites"].size());
    // Compared exactly, without a tolerance: the report's total must be the very double that
    // results from adding the sites' figures in the order they are listed. The factors of 1024
    // below add no rounding of their own, being powers of two.
    EXPECT_EQ(totals["kb_downloaded"], kbDown);
    EXPECT_EQ(totals["kb_uploaded"], kbUp);
    EXPECT_EQ(totals["kb_transferred"], kbDown + kbUp);
    EXPECT_EQ(totals["mb_transferred"], (kbDown + kbUp) / 1024);
    EXPECT_EQ(totals["bytes_transferred"].get<double>(), (kbDown + kbUp) * 1024);
    EXPECT_EQ(totals["visitors"], visitors);
    EXPECT_EQ(totals["anonymous"], anonymous);
    // Higher counts come first and equal counts go by name. The sort is stable, so the same name
    // with the same count at two sites keeps the order of the sites, which the expected list needs
    // because the comparison ignores the address.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });
    // The minimum matters: resizing a shorter list to 25 would pad it with empty entries that the
    // report does not have.
    files.resize(std::min<std::size_t>(files.size(), 25));
    // Without this, two empty lists would compare equal and the check of the top files would prove
    // nothing.
    ASSERT_FALSE(files.empty());
    std::vector<std::tuple<unsigned, std::string, std::string>> top;
    for (const auto& file : json["top_files"])
        top.emplace_back(file["count"], file["name"], file["site"]);
    EXPECT_EQ(top, files);
    EXPECT_EQ(json["summary"]["lines_read"], m_summary.linesRead);
    EXPECT_EQ(json["summary"]["transfers_counted"], m_summary.transfersCounted);
}

// Compares both CSV forms row by row with the blocks of the text report, in the same order, and
// then checks that no row is left over.
TEST_F(StructuredReportTest, CsvRowsCarryTheFiguresOfTheTextReport) {
    const auto text = ParseText(Run(ReportFormat::Text));
    // Names are switched off for this run; the form has one row a site, and the blocks compared
    // with it are built without their files.
    std::istringstream sites(Run(ReportFormat::Csv, false));
    std::string row;
    std::getline(sites, row);
    // getline stops at the LF, so the CR is still in the row and belongs to the expected text,
    // here and in the rows below.
    EXPECT_EQ(row, "site,kb_downloaded,kb_uploaded,mb_downloaded,mb_uploaded,mb_transferred,"
                   "visitors,anonymous,bytes_downloaded,bytes_uploaded,bytes_transferred\r");
    for (const Block& block : text) {
        ASSERT_TRUE(std::getline(sites, row));
        // Groups 2 and 3 are kilobytes, 4 to 6 megabytes, 7 and 8 the counts, 9 to 11 bytes.
        // Splitting at commas works because the addresses in small.log need no quotes. The byte
        // cells must hold digits, so an empty one fails the match.
        const std::regex pattern("([^,]*),([^,]*),([^,]*),([^,]*),([^,]*),([^,]*),(\\d+),(\\d+),"
                                 "(\\d+),(\\d+),(\\d+)\r");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(row, m, pattern)) << row;
        EXPECT_EQ(
            Block({m[1], m[4].str() + " MB", m[5].str() + " MB", m[6].str() + " MB", m[7], m[8]}),
            Block({block.address, block.down, block.up, block.total, block.visitors,
                   block.anonymous}));
        EXPECT_EQ(Fixed2(std::stod(m[2]) / 1024) + " MB", block.down);
        // This holds only if the kilobytes are written with enough digits to give back the whole
        // byte count. One byte is 0.0009765625 KB; cut to two decimals it would read back as 0.
        EXPECT_EQ(std::stod(m[9]), std::stod(m[2]) * 1024);
        EXPECT_EQ(std::stod(m[10]), std::stod(m[3]) * 1024);
        EXPECT_EQ(std::stoull(m[11]), std::stoull(m[9]) + std::stoull(m[10]));
    }
    EXPECT_FALSE(std::getline(sites, row));

    std::istringstream files(Run(ReportFormat::CsvFiles));
    std::getline(files, row);
    EXPECT_EQ(row, "site,file,count\r");
    for (const Block& block : text)
        for (const auto& [name, count] : block.files) {
            ASSERT_TRUE(std::getline(files, row));
            EXPECT_EQ(row, block.address + "," + name + "," + count + "\r");
        }
    EXPECT_FALSE(std::getline(files, row));
}

// The bytes beside the kilobytes: the nearest whole number of kilobytes times
// 1024, a half rounded up, written in full up to 2^64; none (null, an empty
// cell) below 0 or from 2^64 on.
TEST(StructuredTextTest, BytesAreTheWholeNumberOfTheKilobytes) {
    // Sizes are summed before they are rounded: 1.5 twice gives 3, not 2 + 2, and -5 with 7 gives
    // 2 although -5 alone gives none. 9223372036854775808 is 2^63, past the signed 64-bit range.
    // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64; the next size in the
    // list rounds up to 2^64 and so has no byte figure.
    const struct {
        std::vector<std::string> sizes; // of the downloads
        std::string bytes;              // as the CSV writes them; empty: none
    } cases[] = {
        {{"20480", "1"}, "20481"},
        {{"1.5e0"}, "2"},
        {{"1.5e0", "1.5e0"}, "3"},
        {{"0.4"}, "0"},
        {{"2.5", "0.25"}, "3"},
        {{"9007199254740993"}, "9007199254740992"}, // as the double holds it
        {{"9223372036854775808"}, "9223372036854775808"},
        {{"18446744073709549568"}, "18446744073709549568"},
        {{"18446744073709551615"}, ""}, // 2^64 as a double
        {{"1e300", "1e300"}, ""},
        {{"-5"}, ""},
        {{"-5", "7"}, "2"},
    };
    CTempDir dir;
    CFakeWindow window;
    for (const auto& c : cases) {
        std::string shown;
        std::vector<std::string> lines = {
            "[5] Tue 08Jul97 10:00:00 (000001) connected (Local address 10.0.0.1)",
            "[2] Tue 08Jul97 10:00:00 (000001) USER x"};
        for (const std::string& size : c.sizes) {
            shown += size + " ";
            lines.push_back(
                "[3] Tue 08Jul97 10:00:00 (000001) Sent file /f successfully (1 sec - " + size +
                " bytes)");
        }
        SCOPED_TRACE(shown);
        std::string log;
        for (const std::string& line : lines)
            log += line + "\r\n";
        const std::string path = dir.Write("ftp.log", log);
        // Writes the report of the current log in one form and returns its bytes. The dialog is
        // made anew for each form, so no figures carry over from the run before.
        const auto run = [&](ReportFormat format) {
            CAnalyzerDlg dlg(window);
            const CRunSettings settings = SettingsOf(path, dir.Path("report"), format);
            dlg.RunFromControls(settings);
            return ReadFile(settings.reportPath);
        };
        const auto json = nlohmann::json::parse(run(ReportFormat::Json));
        // A json value built without arguments is null, which equals no number, 0 included. stoull
        // covers the range up to 2^64 - 1, so the largest case still fits.
        const nlohmann::json expected =
            c.bytes.empty() ? nlohmann::json() : nlohmann::json(std::stoull(c.bytes));
        const auto& site = json["sites"][0];
        // The log has one site and a single moment, so the site, the totals, the day, the month,
        // the hour and the hour of the weekday all hold the same sum, and one expected value
        // serves for the six.
        for (const auto* figures : {&site, &json["totals"], &site["days"][0], &site["months"][0],
                                    &site["hours"][0], &site["weekday_hours"][0]}) {
            EXPECT_EQ((*figures)["bytes_downloaded"], expected) << figures->dump();
            EXPECT_EQ((*figures)["bytes_uploaded"], 0) << figures->dump();
        }
        EXPECT_EQ(site["bytes_transferred"], expected);
        EXPECT_EQ(json["totals"]["bytes_transferred"], expected);
        // The integers as digits, never as a floating-point number.
        EXPECT_EQ(c.bytes.empty() ? "null" : c.bytes, site["bytes_downloaded"].dump());
        // The last cells of the last row, as the JSON has them.
        const auto ends = [](const std::string& text, const std::string& tail) {
            return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
        };
        // With no byte figure the cells stay empty but their commas remain: the row ends in ",,0,"
        // here and in ",,0" in the two forms below, which have no column for the bytes
        // transferred.
        EXPECT_TRUE(ends(run(ReportFormat::Csv), "," + c.bytes + ",0," + c.bytes + "\r\n"));
        EXPECT_TRUE(ends(run(ReportFormat::CsvDays), "," + c.bytes + ",0\r\n"));
        EXPECT_TRUE(ends(run(ReportFormat::CsvHours), "," + c.bytes + ",0\r\n"));
    }
}

TEST(StructuredTextTest, FieldsAreQuotedAndNamesAreValidUtf8) {
    CTempDir dir;
    CFakeWindow window;
    window.m_checked[ControlId::SaveNames] = true;
    // The byte E9 followed by a blank is not valid UTF-8, so that name is read as Latin-1 and
    // comes out as C3 A9. The name with C3 AF is valid already and must not be converted a second
    // time. The log is not in name order, while both reports are expected to be.
    const std::string log =
        CrLf({"[5] (000001) connected (Local address a,\"b\")", "[2] (000001) USER x",
              "[3] (000001) Sent file caf\xe9 \"menu\".txt successfully (1 sec - 10 bytes)",
              "[3] (000001) Sent file /pub/a,b.txt successfully (1 sec - 10 bytes)",
              "[3] (000001) Sent file na\xc3\xafve successfully (1 sec - 10 bytes)"});
    for (const ReportFormat format : {ReportFormat::CsvFiles, ReportFormat::Json}) {
        CAnalyzerDlg dlg(window);
        const CRunSettings runSettings =
            SettingsOf(dir.Write("ftp.log", log), dir.Path("report"), format);
        dlg.RunFromControls(runSettings);
        const std::string report = ReadFile(runSettings.reportPath);
        // A field with a comma or a quote is put in quotes and the quotes within it are doubled:
        // a,"b" becomes "a,""b""". The last name goes without quotes, since bytes beyond ASCII are
        // no reason for them.
        if (format == ReportFormat::CsvFiles) {
            // The Latin-1 name as UTF-8, as in the JSON.
            EXPECT_EQ(report, "site,file,count\r\n"
                              "\"a,\"\"b\"\"\",\"/pub/a,b.txt\",1\r\n"
                              "\"a,\"\"b\"\"\",\"caf\xc3\xa9 \"\"menu\"\".txt\",1\r\n"
                              "\"a,\"\"b\"\"\",na\xc3\xafve,1\r\n");
        } else {
            const auto json = nlohmann::json::parse(report);
            EXPECT_EQ(json["sites"][0]["address"], "a,\"b\"");
            EXPECT_EQ(json["sites"][0]["files"][0]["name"], "/pub/a,b.txt");
            EXPECT_EQ(json["sites"][0]["files"][1]["name"], "caf\xc3\xa9 \"menu\".txt");
            EXPECT_EQ(json["sites"][0]["files"][2]["name"], "na\xc3\xafve");
        }
    }
}

// Reads the figures back out of the page's markup: the rows of the sites table give the blocks and
// the site sections give their files. The patterns follow the markup literally, so a changed class
// or attribute shows up here as missing rows.
TEST_F(StructuredReportTest, ThePageCarriesTheFiguresOfTheTextReport) {
    const auto text = ParseText(Run(ReportFormat::Text));
    const std::string page = Run(ReportFormat::Html);
    const std::regex siteRow(
        "<tr data-site=\"\\d+\"><th scope=\"row\"><a href=\"#site-\\d+\">(.*?)</a></th>"
        "<td class=\"num\">(.*?)</td><td class=\"num\">(.*?)</td>"
        "<td class=\"num\">(.*?)</td><td class=\"num\">(.*?)</td>"
        "<td class=\"num\">(.*?)</td></tr>");
    // The full list of a site's files, by name, is the last table of its
    // section before its files uploaded.
    const std::regex fileRow("<tr><td class=\"name\">(.*?)</td><td class=\"num\">(\\d+)</td></tr>");
    std::vector<Block> blocks;
    // The page separates thousands by commas, which the text report does not.
    const auto plain = [](std::string number) {
        std::erase(number, ',');
        return number;
    };
    for (std::sregex_iterator m(page.begin(), page.end(), siteRow), end; m != end; ++m)
        blocks.push_back({(*m)[1], plain((*m)[2]) + " MB", plain((*m)[3]) + " MB",
                          plain((*m)[4]) + " MB", plain((*m)[5]), plain((*m)[6])});
    // Makes sure that small.log has a figure of a thousand or more, so that the commas are really
    // put to the test.
    EXPECT_NE(page.find("<td class=\"num\">1,536.52</td>"), std::string::npos);
    ASSERT_EQ(blocks.size(), text.size());
    // Sections carry their files to the block of the same index, so the sections must stand in the
    // order of the table's rows.
    std::size_t site = 0;
    for (std::size_t at = page.find("<section class=\"site\""); at != std::string::npos;
         at = page.find("<section class=\"site\"", at + 1), ++site) {
        // Cuts the section before its uploads, whose rows would otherwise be taken for downloads.
        // A site without that heading gives npos, the largest value, and the minimum is then the
        // end of the section.
        const std::size_t last =
            std::min(page.find("</section>", at), page.find("<h3>Files uploaded</h3>", at));
        const std::string section = page.substr(at, last - at);
        ASSERT_LT(site, blocks.size());
        for (std::sregex_iterator m(section.begin(), section.end(), fileRow), end; m != end; ++m)
            blocks[site].files.emplace_back((*m)[1], (*m)[2]);
    }
    EXPECT_EQ(site, text.size());
    EXPECT_EQ(blocks, text);
    EXPECT_NE(page.find("<tr><th scope=\"row\">Lines read</th><td class=\"num\">" +
                        std::to_string(m_summary.linesRead) + "</td></tr>"),
              std::string::npos);
}

// Every table of items on the page ends with their totals: the sites, the
// days and months of each chart, the hours, the files. The hours of all
// sites add up to the sites' totals, every line of small.log having a time.
TEST_F(StructuredReportTest, EveryTableOfItemsOnThePageEndsWithTheirTotals) {
    const std::string page = Run(ReportFormat::Html);
    std::size_t tables = 0;
    for (std::size_t at = page.find("<table class=\""); at != std::string::npos;
         at = page.find("<table class=\"", at + 1)) {
        const std::string table = page.substr(at, page.find("</table>", at) - at);
        // Looks at the opening tag alone, up to its first ">", so that the word in a cell cannot
        // make a table count as sortable.
        if (table.substr(0, table.find('>')).find("sortable") == std::string::npos)
            continue; // the heat map, whose totals are the hours' table
        ++tables;
        EXPECT_NE(table.find("<tfoot>"), std::string::npos) << table.substr(0, 300);
    }
    // Keeps the loop from passing on a page where it found few tables or none.
    EXPECT_GT(tables, 10u);
    // Returns the cells of the total row with this label: from just past the label's closing tag,
    // 5 characters long, to the end of the row.
    const auto foot = [&](const std::string& label) {
        const std::size_t at = page.find("<tfoot><tr><th scope=\"row\">" + label + "</th>");
        EXPECT_NE(at, std::string::npos) << label;
        const std::size_t cells = page.find("</th>", at) + 5;
        return page.substr(cells, page.find("</tr>", at) - cells);
    };
    const std::string sites = foot("All sites"), hours = foot("All hours");
    // MB downloaded and uploaded.
    const std::size_t second = sites.find("</td>", sites.find("</td>") + 5) + 5;
    // Compares the markup up to the end of the second cell, so the figures must agree as they are
    // shown and not just in value.
    EXPECT_EQ(hours.substr(0, second), sites.substr(0, second));
}

TEST_F(StructuredReportTest, JsonIsLaidOutAsATwoBlankIndent) {
    // Read back and written again by a JSON library, the report is the same bytes.
    const std::string report = Run(ReportFormat::Json);
    // The ordered type keeps the keys as they were read; the library's default type sorts them by
    // name, and the bytes would then differ. Numbers and escapes must also be spelled as the
    // library spells them.
    EXPECT_EQ(nlohmann::ordered_json::parse(report).dump(2) + "\n", report);
}

TEST(StructuredTextTest, TheJsonEscapesEveryByteAsAJsonLibraryDoes) {
    CTempDir dir;
    CFakeWindow window;
    window.m_checked[ControlId::SaveNames] = true;
    std::string every;
    // NUL is left out, and CR and LF would end the log line. The rest of ASCII goes into a single
    // file name, the quote, the backslash and DEL among them.
    for (int c = 1; c < 0x80; ++c)
        if (c != '\r' && c != '\n')
            every.push_back(static_cast<char>(c));
    const std::string log =
        CrLf({"[5] (000001) connected (Local address \"a\\b\"\t)", "[2] (000001) USER x",
              "[3] (000001) Sent file " + every + " successfully (1 sec - 10 bytes)",
              "[3] (000001) Sent file caf\xe9 successfully (1 sec - 10 bytes)",
              "[4] (000001) Received file x successfully (1 sec - 3 bytes)"});
    // Runs with and without the names, as the layout has to hold for both shapes of the report.
    for (const bool saveNames : {true, false}) {
        window.m_checked[ControlId::SaveNames] = saveNames;
        CAnalyzerDlg dlg(window);
#ifdef _WIN32
        // Windows allows neither control characters nor quotes in a file name.
        const std::string logPath = dir.Write("ftp 'log'", log);
#else
        // The report lists the paths of its logs, so the log's own name needs escapes too.
        const std::string logPath = dir.Write("ftp\x01\"log", log);
#endif
        const CRunSettings runSettings =
            SettingsOf(logPath, dir.Path("report"), ReportFormat::Json);
        dlg.RunFromControls(runSettings);
        const std::string report = ReadFile(runSettings.reportPath);
        EXPECT_EQ(nlohmann::ordered_json::parse(report).dump(2) + "\n", report);
    }
}

TEST(StructuredTextTest, ThePageShowsTextsFromTheLogAsTextAndAsksForNothingElsewhere) {
    CTempDir dir;
    CFakeWindow window;
    window.m_checked[ControlId::SaveNames] = true;
    const std::string hostile = "<img src=x onerror=alert(1)>";
    const std::string address = "<b>\"x\"&'y'</b>";
    window.m_checked[ControlId::AllSites] = false;
    // The filter must be the exact address for the site to be counted, and it puts the same markup
    // on the page once more as the text of the filter.
    window.m_texts[ControlId::Site] = address;
    const std::string log =
        CrLf({"[5] Tue 08Jul97 10:15:32 (000001) connected (Local address " + address + ")",
              "[2] Tue 08Jul97 10:15:33 (000001) USER x",
              "[3] Tue 08Jul97 10:16:02 (000001) Sent file " + hostile +
                  " successfully (1 sec - 10 bytes)",
              "[3] Tue 08Jul97 10:16:03 (000001) Sent file caf\xe9\x01 successfully (1 sec - 10 "
              "bytes)"});
    const std::string escaped = "&lt;img src=x onerror=alert(1)&gt;";
#ifdef _WIN32
    // Windows allows no "<", ">" or quote in a file name: the log's name holds what it allows.
    const std::string logName = "a&b 'c'.log", logShown = "a&amp;b &#39;c&#39;.log";
#else
    const std::string logName = hostile + ".log", logShown = escaped + ".log";
#endif
    CAnalyzerDlg dlg(window);
    const CRunSettings runSettings =
        SettingsOf(dir.Write(logName, log), dir.Path("report.html"), ReportFormat::Html);
    dlg.RunFromControls(runSettings);
    ASSERT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
    const std::string page = ReadFile(runSettings.reportPath);
    const struct {
        std::string text;
        std::size_t times; // at least
    } shown[] = {
        {logShown, 1},                                  // the log's path
        {"<td class=\"name\">" + escaped + "</td>", 2}, // the file, in both lists
        {"&lt;b&gt;&quot;x&quot;&amp;&#39;y&#39;&lt;/b&gt;",
         4},                            // site: table, filter, section, chart
        {"caf\xc3\xa9\xef\xbf\xbd", 2}, // Latin-1, and no control byte
    };
    for (const auto& s : shown) {
        std::size_t times = 0;
        for (std::size_t at = page.find(s.text); at != std::string::npos;
             at = page.find(s.text, at + 1))
            ++times;
        EXPECT_GE(times, s.times) << s.text;
    }
    for (const char* absent : {"<img", "<b>", "\x01"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    // Two scripts: the figures as inert data, and the page's own fixed script.
    std::size_t scripts = 0;
    for (std::size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1))
        ++scripts;
    EXPECT_EQ(scripts, 2u);
    EXPECT_NE(page.find("<script type=\"application/json\" id=\"page-data\">"), std::string::npos);
    EXPECT_NE(page.find("\\u003cb>\\\"x\\\"&'y'\\u003c/b>"), std::string::npos);
    // No tag refers to anything but the page itself.
    const std::regex reference("<[^>]*\\s(src|href|action|data|srcset)=(?!\"?#)[^>]*>");
    std::smatch m;
    EXPECT_FALSE(std::regex_search(page, m, reference)) << m.str();
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; script-src "
                        "'sha256-"),
              std::string::npos);
}

// Names and sites that a spreadsheet would run as formulas come out as text
// in both CSV forms.
TEST(StructuredTextTest, CsvCellsThatWouldBeFormulasAreText) {
    CTempDir dir;
    CFakeWindow window;
    window.m_checked[ControlId::SaveNames] = true;
    // Five names begin with a character that can start a formula, the tab among them. The last has
    // its "=" inside and must stay as it is, since the first character decides.
    const std::string log =
        CrLf({"[5] (000001) connected (Local address =1+1)", "[2] (000001) USER x",
              "[3] (000001) Sent file +a successfully (1 sec - 1024 bytes)",
              "[3] (000001) Sent file -b successfully (1 sec - 1024 bytes)",
              "[3] (000001) Sent file =c successfully (1 sec - 1024 bytes)",
              "[3] (000001) Sent file @d successfully (1 sec - 1024 bytes)",
              "[3] (000001) Sent file \te successfully (1 sec - 1024 bytes)",
              "[3] (000001) Sent file f=g successfully (1 sec - 1024 bytes)"});
    // An apostrophe in front makes the cell text. The six files of 1024 bytes are 6144 bytes or 6
    // KB, which is 0.0059 MB and shows as 0.01. The lines carry no date, and the form by days is
    // expected to put them under 1999-11-30.
    const struct {
        ReportFormat format;
        const char* report;
    } cases[] = {
        {ReportFormat::CsvFiles, "site,file,count\r\n"
                                 "'=1+1,'\te,1\r\n"
                                 "'=1+1,'+a,1\r\n"
                                 "'=1+1,'-b,1\r\n"
                                 "'=1+1,'=c,1\r\n"
                                 "'=1+1,'@d,1\r\n"
                                 "'=1+1,f=g,1\r\n"},
        {ReportFormat::Csv,
         "site,kb_downloaded,kb_uploaded,mb_downloaded,mb_uploaded,mb_transferred,visitors,"
         "anonymous,bytes_downloaded,bytes_uploaded,bytes_transferred\r\n"
         "'=1+1,6,0,0.01,0.00,0.01,1,0,6144,0,6144\r\n"},
        {ReportFormat::CsvDays, "site,date,kb_downloaded,kb_uploaded,downloads,uploads,visitors,"
                                "anonymous,bytes_downloaded,bytes_uploaded\r\n"
                                "'=1+1,1999-11-30,6,0,6,0,1,0,6144,0\r\n"},
    };
    for (const auto& c : cases) {
        CAnalyzerDlg dlg(window);
        const CRunSettings runSettings =
            SettingsOf(dir.Write("ftp.log", log), dir.Path("report"), c.format);
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(ReadFile(runSettings.reportPath), c.report);
    }
}

// Checks that the summary accounts for the lines of the log without a gap or a double count. The
// first pass takes all sites within 9 to 10 July 1997, the second one site without a date filter,
// so lines are turned away by date in one and by site in the other.
TEST_F(StructuredReportTest, SummaryFiguresAddUp) {
    for (const bool allSites : {true, false}) {
        m_window.m_checked[ControlId::AllSites] = allSites;
        m_window.m_texts[ControlId::Site] = "10.0.0.2";
        m_window.m_checked[ControlId::NoDateFilter] = !allSites;
        m_window.m_texts[ControlId::FromMonth] = "7";
        m_window.m_texts[ControlId::FromDay] = "9";
        m_window.m_texts[ControlId::FromYear] = "1997";
        m_window.m_texts[ControlId::ToMonth] = "7";
        m_window.m_texts[ControlId::ToDay] = "10";
        m_window.m_texts[ControlId::ToYear] = "1997";
        Run(ReportFormat::Text);
        const CRunSummary& s = m_summary;
        const std::string log = ReadFile(kData + "/small.log");
        const auto lines = static_cast<std::uint64_t>(std::count(log.begin(), log.end(), '\n'));
        // Lines taken by the look-ahead are counted apart from the lines read, so the two together
        // must give the line ends in the file.
        EXPECT_EQ(s.linesRead + s.linesConsumedByLookAhead, lines);
        // Each line read must fall under one heading: a new counter for some kind of line has to
        // be added to this sum, or taken out of another counter, to keep it true.
        EXPECT_EQ(s.linesRead, s.linesOutsideDateWindow + s.connectionsOpened +
                                   s.connectionsRefused + s.closingLines + s.transfersCounted +
                                   s.ignoredWithoutNumber + s.ignoredNoOpenConnection +
                                   s.ignoredOtherSite + s.otherLines);
        EXPECT_LE(s.connectionsLeftOpen, s.connectionsOpened);
    }
}

} // namespace
} // namespace orvelle
