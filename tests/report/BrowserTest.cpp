// The page in a real browser: headless Chromium renders a report, and its
// screenshot and DOM show the charts with a bar for every day, in light and
// dark colours, and the markup of a hostile file name as plain text. A page
// of the test's own loads a report in a frame and works it as a reader
// would: it sorts the tables, filters the days, and measures the layout.
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <zlib.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

// An 8-bit RGB or RGBA picture, without interlacing: what the browser's
// screenshots are.
struct CImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgb; // three bytes a pixel, row by row

    std::uint32_t At(std::size_t x, std::size_t y) const {
        const std::uint8_t* p = &rgb[(y * width + x) * 3];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::optional<CImage> ReadPng(const std::string& bytes) {
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return std::nullopt;
    CImage image;
    int channels = 0;
    std::string compressed;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint32_t length = BigEndian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IHDR") {
            image.width = BigEndian(bytes, at + 8);
            image.height = BigEndian(bytes, at + 12);
            const int depth = bytes.at(at + 16), colour = bytes.at(at + 17);
            const int interlace = bytes.at(at + 20);
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
                return std::nullopt;
            channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            compressed += bytes.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const std::size_t stride = image.width * channels;
    std::vector<std::uint8_t> raw((stride + 1) * image.height);
    uLongf size = raw.size();
    if (channels == 0 ||
        uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        size != raw.size())
        return std::nullopt;
    // Undo each row's filter.
    std::vector<std::uint8_t> pixels(stride * image.height);
    for (std::size_t y = 0; y < image.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &pixels[y * stride];
        const std::uint8_t* up = y > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<std::size_t>(channels) ? out[i - channels] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= static_cast<std::size_t>(channels) ? up[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            }
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    image.rgb.reserve(image.width * image.height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += channels)
        image.rgb.insert(image.rgb.end(), &pixels[i], &pixels[i] + 3);
    return image;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t times = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++times;
    return times;
}

class BrowserTest : public ::testing::Test {
protected:
    // Writes the report of `log` in `format` and returns its path.
    std::string Write(const std::string& log, ReportFormat format, const std::string& name) {
        m_window.m_checked[ControlId::SaveNames] = true;
        CAnalyzerDlg dlg(m_window);
        const CRunSettings runSettings = SettingsOf(log, m_dir.Path(name), format);
        dlg.m_clock = [] { return std::time_t(1797858309); };
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        return runSettings.reportPath;
    }

    // The days of the report of `log`, as csv-days has them.
    std::size_t DaysOf(const std::string& log) {
        std::istringstream rows(ReadFile(Write(log, ReportFormat::CsvDays, "days.csv")));
        std::set<std::string> days;
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row)) {
            const std::size_t date = row.find(',') + 1;
            days.insert(row.substr(date, row.find(',', date) - date));
        }
        return days.size();
    }

    // Renders the page; the screenshot and the DOM.
    std::pair<std::optional<CImage>, std::string> Render(const std::string& page,
                                                         const std::string& flags = "") {
        const std::string png = m_dir.Path("page.png"), dom = m_dir.Path("page.dom");
        const std::string command = "RENDER_FLAGS='" + flags + "' '" ORVELLE_RENDER_PAGE "' '" +
                                    page + "' '" + png + "' '" + dom + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // The elements of the page, without its data and script.
        std::string elements = ReadFile(dom);
        return {ReadPng(ReadFile(png)), elements.substr(0, elements.find("<script"))};
    }

    // Loads `page` (a file of the test folder) into a frame `width` pixels
    // wide (that runs no script unless `scripts`), runs `actions` on it (a script of the test's
    // own, which calls say(key, value)) and returns what it said, with the number of resources the
    // report loaded and the requests that its policy refused.
    std::map<std::string, std::string> Drive(const std::string& page, const std::string& actions,
                                             int width = 1000, const std::string& flags = "",
                                             bool scripts = true) {
        const std::string name = page.substr(page.find_last_of('/') + 1);
        std::ofstream(m_dir.Path("harness.html"), std::ios::binary)
            << R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><pre id="out"></pre>
<iframe id="frame" )" +
                   std::string(scripts ? "" : "sandbox=\"allow-same-origin\" ") + R"(src=")" +
                   name + R"(" style="border:0;height:1200px;width:)" + std::to_string(width) +
                   R"(px"></iframe>
<script>
var frame = document.getElementById('frame');
frame.addEventListener('load', function () {
  var doc = frame.contentDocument, win = frame.contentWindow, said = {}, refused = [];
  doc.addEventListener('securitypolicyviolation', function (e) { refused.push(e.blockedURI); });
  function say(key, value) { said[key] = typeof value === 'string' ? value : JSON.stringify(value); }
  function text(selector) {
    return Array.from(doc.querySelectorAll(selector)).filter(function (r) { return !r.hidden; })
      .map(function (r) { return Array.from(r.cells).map(function (c) { return c.textContent; }).join('|'); });
  }
  function click(element) { element.dispatchEvent(new MouseEvent('click', { bubbles: true })); }
  function filter(from, to) {
    doc.getElementById('filter-from').value = from;
    doc.getElementById('filter-to').value = to;
    doc.getElementById('filter-to').dispatchEvent(new Event('change'));
  }
  try {
)" + actions + R"(
  } catch (e) { say('error', String(e)); }
  say('resources', String(win.performance.getEntriesByType('resource').length));
  say('refused', refused.join(' '));
  document.getElementById('out').textContent = JSON.stringify(said);
});
</script></body></html>
)";
        const auto [image, dom] =
            Render(m_dir.Path("harness.html"), "--allow-file-access-from-files " + flags);
        const std::size_t start = dom.find("<pre id=\"out\">") + 14;
        std::string said = dom.substr(start, dom.find("</pre>", start) - start);
        // The text as the DOM writes it.
        for (const auto& [entity, c] :
             {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            for (std::size_t at; (at = said.find(entity)) != std::string::npos;)
                said.replace(at, entity.size(), c);
        std::map<std::string, std::string> result;
        const nlohmann::json parsed = nlohmann::json::parse(said);
        for (const auto& [key, value] : parsed.items())
            result[key] = value.is_string() ? value.get<std::string>() : value.dump();
        EXPECT_EQ(result["error"], "");
        EXPECT_EQ(result["resources"], "0");
        EXPECT_EQ(result["refused"], "");
        return result;
    }

    CTempDir m_dir;
    CFakeWindow m_window;
};

// The rows that a harness said, as a JSON array of "cell|cell|..." texts.
std::vector<std::vector<std::string>> Rows(const std::string& said) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : nlohmann::json::parse(said)) {
        std::vector<std::string> cells;
        std::string text = row.get<std::string>();
        for (std::size_t at; (at = text.find('|')) != std::string::npos; text.erase(0, at + 1))
            cells.push_back(text.substr(0, at));
        cells.push_back(text);
        rows.push_back(cells);
    }
    return rows;
}

// A number of the page, without its thousands separators.
double Number(std::string text) {
    std::erase(text, ',');
    return std::stod(text);
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    return out;
}

// A log of three sites over six days of July 1997, whose connections open
// and close on one day, with downloads and uploads of a different size each.
std::string SixDays() {
    std::string log;
    int number = 1;
    for (int day = 1; day <= 6; ++day) {
        for (int site = 1; site <= 3; ++site, ++number) {
            char head[64];
            std::snprintf(head, sizeof head, "Tue %02dJul97 1%d:00:00 (%06d) ", day, site, number);
            const std::string at = head;
            log +=
                "[5] " + at + "connected (Local address 10.0.0." + std::to_string(site) + ")\r\n";
            log += "[2] " + at + (site == 2 ? "USER ANONYMOUS\r\n" : "USER bob\r\n");
            for (int k = 0; k < day + site; ++k)
                log += "[3] " + at + "Sent file /pub/f" + std::to_string(k) +
                       " successfully (1 sec - " +
                       std::to_string(150000 * day * site * site * site + 333 * k) + " bytes)\r\n";
            if (day % 2 == site % 2)
                log += "[4] " + at + "Received file /in/u successfully (2 sec - " +
                       std::to_string(1048576 * site + day) + " bytes)\r\n";
            log += "[6] " + at + "Closing connection\r\n";
        }
    }
    return log;
}

TEST_F(BrowserTest, TheSamplePageShowsABarForEveryDayInLightAndDarkColours) {
    const std::string log = ORVELLE_SAMPLE_LOG;
    const std::size_t days = DaysOf(log);
    ASSERT_EQ(days, 4u); // 7 to 10 July
    const std::string page = Write(log, ReportFormat::Html, "report.html");
    const struct {
        const char* flags;
        std::uint32_t background;
        std::uint32_t downloaded; // the colour of the bars of downloads
    } schemes[] = {
        {"", 0xFFFFFF, 0x2467B3},
        {"--force-dark-mode", 0x15191E, 0x5EA1F0},
    };
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.flags);
        const auto [image, dom] = Render(page, scheme.flags);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 1100u);
        // Not blank: the background, text and both colours of bars.
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i < image->width * image->height; ++i)
            colours.insert(image->At(i % image->width, i / image->width));
        EXPECT_GT(colours.size(), 20u);
        EXPECT_EQ(image->At(2, 2), scheme.background);
        // Along the rows just above the charts' axes, the bars of downloads
        // stand side by side, one a day: the most runs of their colour in a
        // row of pixels.
        std::size_t most = 0;
        for (std::size_t y = 0; y < image->height; ++y) {
            std::size_t runs = 0;
            for (std::size_t x = 0; x < image->width; ++x)
                runs += image->At(x, y) == scheme.downloaded &&
                        (x == 0 || image->At(x - 1, y) != scheme.downloaded);
            most = std::max(most, runs);
        }
        EXPECT_EQ(most, days);

        // In the DOM: every chart has a group a day with its title, and two
        // bars in it, each with its own.
        const std::size_t charts = Count(dom, "<svg class=\"chart\"");
        // All sites, each of the four, and the months of all sites and of each.
        EXPECT_EQ(charts, 10u);
        for (std::size_t at = dom.find("<svg class=\"chart\""); at != std::string::npos;
             at = dom.find("<svg class=\"chart\"", at + 1)) {
            const std::string chart = dom.substr(at, dom.find("</svg>", at) - at);
            if (chart.substr(0, chart.find('>')).find("months\"") != std::string::npos)
                continue;
            EXPECT_EQ(Count(chart, "<g class=\"day\"><title>"), days);
            EXPECT_EQ(Count(chart, "<rect class=\"down\""), days);
            EXPECT_EQ(Count(chart, "</title></rect>"), 2 * days); // a title a bar
        }
    }
}

TEST_F(BrowserTest, MarkupInTheLogIsShownAsTextAndRunsNothing) {
    const std::string page = Write(kData + "/days.log", ReportFormat::Html, "hostile.html");
    const auto [image, dom] = Render(page);
    ASSERT_TRUE(image);
    EXPECT_EQ(Count(dom, "<img"), 0u);
    // In the site's two lists of files and in the list of all sites, and in
    // the site's and all sites' largest and slowest transfers.
    EXPECT_EQ(Count(dom, "&lt;img src=x onerror=alert(1)&gt;"), 3u + 4u);
    // The chart of all sites has six days: 7 to 10 July, one far ahead and
    // one of unknown date; each site's chart has the five and three of its own;
    // the chart of the months has July 1997, the month far ahead and the
    // unknown one, and each site's chart of months two of them.
    EXPECT_EQ(Count(dom, "<g class=\"day\">"), 6u + 5u + 3u + 3u + 2u + 2u);
}

// A click on a column's head sorts the rows by it, numbers as numbers, then
// the other way; the totals stay last; the script admitted by its hash runs.
TEST_F(BrowserTest, TablesSortByTheColumnClicked) {
    const std::string page =
        Write(m_dir.Write("six.log", SixDays()), ReportFormat::Html, "six.html");
    auto said = Drive(page, R"(
      var heads = doc.querySelectorAll('#sites-table thead th');
      say('before', text('#sites-table tbody tr'));
      click(heads[1]);
      say('up', text('#sites-table tbody tr'));
      say('sort', heads[1].getAttribute('aria-sort'));
      click(heads[1]);
      say('down', text('#sites-table tbody tr'));
      click(heads[0]);
      say('names', text('#sites-table tbody tr'));
      say('total', text('#sites-table tfoot tr'));
      var day = doc.querySelector('#box-all table thead th');
      click(day);
      click(day);
      say('days', text('#box-all tbody tr'));
    )");
    const auto before = Rows(said["before"]), up = Rows(said["up"]), down = Rows(said["down"]);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(said["sort"], "ascending");
    auto sorted = before;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return Number(a[1]) < Number(b[1]); });
    EXPECT_EQ(up, sorted);
    EXPECT_EQ(down, std::vector(sorted.rbegin(), sorted.rend()));
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Rows(said["names"]), sorted);
    EXPECT_EQ(Rows(said["total"]).at(0).at(0), "All sites");
    const auto days = Rows(said["days"]);
    ASSERT_EQ(days.size(), 6u);
    EXPECT_EQ(days.front().front(), "1997-07-06");
    EXPECT_EQ(days.back().front(), "1997-07-01");
}

// The filter's figures of two days are those of orvelle-cli --from --to on
// the same log, site by site and all together.
TEST_F(BrowserTest, TheFilterGivesTheFiguresOfTheCommandLinesDateWindow) {
    const std::string log = m_dir.Write("six.log", SixDays());
    const std::string page = Write(log, ReportFormat::Html, "six.html");
    auto said = Drive(page, R"(
      filter('1997-07-03', '1997-07-04');
      say('sites', text('#sites-table tbody tr'));
      say('total', text('#sites-table tfoot tr'));
      say('days', text('#box-all tbody tr'));
      say('state', doc.getElementById('filter-state').textContent);
    )");
    const std::string csv =
        Output("'" ORVELLE_CLI "' -q --format csv --from 1997-07-03 --to 1997-07-04 '" + log + "'");
    std::map<std::string, std::vector<double>>
        expected; // site: MB down, up, both, visitors, anonymous
    std::vector<double> total(5);
    std::istringstream rows(csv);
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        std::vector<std::string> cells;
        std::istringstream fields(row);
        for (std::string cell; std::getline(fields, cell, ',');)
            cells.push_back(cell);
        ASSERT_EQ(cells.size(), 11u) << row; // the bytes last
        std::vector<double>& figures = expected[cells[0]];
        for (std::size_t i = 3; i < 8; ++i) {
            figures.push_back(std::stod(cells[i]));
            total[i - 3] += std::stod(cells[i]);
        }
    }
    ASSERT_EQ(expected.size(), 3u);
    std::map<std::string, std::vector<double>> shown;
    for (const auto& cells : Rows(said["sites"]))
        for (std::size_t i = 1; i < cells.size(); ++i)
            shown[cells[0]].push_back(Number(cells[i]));
    EXPECT_EQ(shown, expected);
    const auto totals = Rows(said["total"]).at(0);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(Number(totals.at(i + 1)), total[i], 0.011) << i;
    const auto days = Rows(said["days"]);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0][0], "1997-07-03");
    EXPECT_EQ(days[1][0], "1997-07-04");
    EXPECT_EQ(said["state"], "Figures of 1997-07-03 to 1997-07-04.");
}

// A log whose chart of all sites groups weeks and a site's chart months.
std::string WeeksAndMonths() {
    std::string log;
    int number = 1;
    const auto connection = [&](int day, const char* month, int year, const char* address,
                                int kilobytes) {
        char head[64];
        std::snprintf(head, sizeof head, "Tue %02d%s%02d 10:00:00 (%06d) ", day, month, year,
                      number++);
        const std::string at = head;
        log += "[5] " + at + "connected (Local address " + address + ")\r\n[2] " + at +
               "USER bob\r\n[3] " + at + "Sent file /x successfully (1 sec - " +
               std::to_string(kilobytes * 1024 + 17) + " bytes)\r\n[6] " + at +
               "Closing connection\r\n";
    };
    for (int day = 1; day <= 200; day += 2)
        connection(day, "Jan", 97, "10.0.0.1", 40 * day);
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int year = 97; year <= 99; ++year)
        for (const char* month : months)
            connection(3, month, year, "10.0.0.2", 1000 * year);
    return log;
}

// The filter over every day draws the charts and their tables exactly as the
// program drew them; labels under an axis never touch, and on a narrow
// screen the tables scroll within the page, which stays as wide as the
// screen.
TEST_F(BrowserTest, TheScriptDrawsTheChartsAsTheProgramAndNothingOverlaps) {
    const std::string page =
        Write(m_dir.Write("long.log", WeeksAndMonths()), ReportFormat::Html, "long.html");
    const std::string measure = R"(
      function overlaps() {
        var touching = 0, labels = 0;
        doc.querySelectorAll('svg.chart').forEach(function (svg) {
          var boxes = Array.from(svg.querySelectorAll('text.x')).map(function (t) {
            return t.getBoundingClientRect(); }).sort(function (a, b) { return a.left - b.left; });
          labels += boxes.length;
          var chart = svg.getBoundingClientRect();
          for (var i = 0; i < boxes.length; ++i) {
            if (i > 0 && boxes[i].left < boxes[i - 1].right) ++touching;
            if (boxes[i].left < chart.left - 0.5 || boxes[i].right > chart.right + 0.5) ++touching;
          }
        });
        return touching + ' of ' + labels;
      }
    )";
    auto wide = Drive(page, measure + R"(
      var boxes = Array.from(doc.querySelectorAll('.chart-box'));
      var before = boxes.map(function (b) { return b.innerHTML; });
      say('units', Array.from(doc.querySelectorAll('.chart-box summary')).map(function (s) {
        return s.textContent; }).join(','));
      say('overlaps', overlaps());
      filter(doc.getElementById('filter-from').min, doc.getElementById('filter-to').max);
      say('same', boxes.map(function (b, i) { return b.innerHTML === before[i] ? 'same' :
        'changed: ' + b.innerHTML.slice(0, 200); }).join(','));
      say('filtered', overlaps());
      filter('1997-03-01', '1997-05-31');
      say('spring', overlaps());
      doc.getElementById('filter-all').click();
      say('restored', boxes.map(function (b, i) { return b.innerHTML === before[i]; }).join(','));
    )");
    EXPECT_EQ(wide["units"], "Figures per month,Figures per day,Figures per week");
    EXPECT_EQ(wide["same"], "same,same,same");
    EXPECT_EQ(wide["restored"], "true,true,true");
    EXPECT_EQ(wide["overlaps"].substr(0, 5), "0 of ");
    EXPECT_GT(std::stoi(wide["overlaps"].substr(5)), 12);
    EXPECT_EQ(wide["filtered"], wide["overlaps"]);
    EXPECT_EQ(wide["spring"].substr(0, 5), "0 of ");

    auto narrow = Drive(page, measure + R"(
      say('overlaps', overlaps());
      var wrap = doc.querySelector('#sites-table').parentNode;
      say('page', doc.documentElement.scrollWidth + ' in ' + win.innerWidth);
      say('wrapped', Array.from(doc.querySelectorAll('table')).every(function (t) {
        return t.parentNode.classList.contains('scroll'); }) ? 'all' : 'not all');
      say('scrolls', wrap.scrollWidth > wrap.clientWidth ? 'yes' : 'no');
    )",
                        320);
    EXPECT_EQ(narrow["overlaps"].substr(0, 5), "0 of ");
    EXPECT_EQ(narrow["page"], "320 in 320");
    EXPECT_EQ(narrow["wrapped"], "all");
    EXPECT_EQ(narrow["scrolls"], "yes");
}

// Without scripts the page shows every table and figure and no filter; with
// them the filter appears and the heads take the focus. Neither way does the
// page ask for anything: not the addresses in the log, not another file.
TEST_F(BrowserTest, ThePageReadsWithoutScriptsAndAsksForNothing) {
    std::string log = SixDays();
    log += "[5] Tue 02Jul97 10:00:00 (000900) connected (Local address "
           "http://x.invalid/</script><script>location='//w.invalid'</script>)\r\n"
           "[2] Tue 02Jul97 10:00:00 (000900) USER bob\r\n"
           "[3] Tue 02Jul97 10:00:00 (000900) Sent file <img src=http://y.invalid/i.png> "
           "successfully (1 sec - 10 bytes)\r\n"
           "[3] Tue 02Jul97 10:00:00 (000900) Sent file </script><script>fetch('//z.invalid')"
           "</script> successfully (1 sec - 10 bytes)\r\n";
    const std::string page = Write(m_dir.Write("six.log", log), ReportFormat::Html, "six.html");
    const std::string look = R"(
      var form = doc.getElementById('filter');
      say('filter', win.getComputedStyle(form).display);
      say('focusable', String(doc.querySelectorAll('th[tabindex]').length));
      say('totals', text('tfoot tr'));
      say('sites', text('#sites-table tbody tr'));
      say('charts', String(Array.from(doc.querySelectorAll('svg.chart')).filter(function (svg) {
        return svg.getBoundingClientRect().height > 50; }).length));
      say('bars', String(doc.querySelectorAll('#chart-all rect.down').length));
      say('contents', String(Array.from(doc.querySelectorAll('nav.contents a')).filter(function (a) {
        return doc.getElementById(a.getAttribute('href').slice(1)); }).length));
      var cells = Array.from(doc.querySelectorAll('table.heat td'));
      say('heat', String(doc.querySelectorAll('table.heat').length));
      say('styled', String(cells.filter(function (td) { return td.style.length > 0; }).length));
      say('shaded', String(cells.filter(function (td) {
        return win.getComputedStyle(td).backgroundColor !== 'rgba(0, 0, 0, 0)'; }).length));
    )";
    auto off = Drive(page, look, 1000, "", false);
    auto on = Drive(page, look);
    EXPECT_EQ(off["filter"], "none");
    EXPECT_EQ(on["filter"], "flex");
    EXPECT_EQ(off["focusable"], "0");
    EXPECT_GT(std::stoi(on["focusable"]), 20);
    // Every table's totals, and every figure, are there without a script.
    // sites, charts (the months' of all sites and of each too), the hours of
    // all sites and of each, files, the files uploaded of the three sites
    // that received any, all
    EXPECT_EQ(Rows(off["totals"]).size(), 1u + 10u + 5u + 2u * 4u + 3u + 1u);
    EXPECT_EQ(off["totals"], on["totals"]);
    EXPECT_EQ(Rows(off["sites"]).size(), 4u);
    EXPECT_EQ(off["sites"], on["sites"]);
    EXPECT_EQ(off["charts"], "10");
    EXPECT_EQ(off["bars"], "6");
    // sites, days, months, hours, the four sites, files, summary
    EXPECT_EQ(off["contents"], "10");
    EXPECT_EQ(off["contents"], on["contents"]);
    // A heat map of the hours for all sites and each site with traffic, the
    // cells with figures shaded by the page's style alone.
    EXPECT_EQ(off["heat"], "5");
    EXPECT_GT(std::stoi(off["styled"]), 4);
    EXPECT_EQ(off["shaded"], off["styled"]);

    // Worked through, with every request the browser made recorded.
    const std::string record = m_dir.Path("requests.json");
    auto said = Drive(page, R"(
      click(doc.querySelector('#sites-table thead th'));
      filter('1997-07-02', '1997-07-02');
      say('sites', text('#sites-table tbody tr'));
    )",
                      1000, "--log-net-log=" + record);
    EXPECT_EQ(Rows(said["sites"]).size(), 4u);
    const std::string requests = ReadFile(record);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Count(requests, ".invalid"), 0u);
    // No file is read but the two pages.
    const std::regex fileUrl("file://[^\"]*");
    std::set<std::string> files;
    for (std::sregex_iterator m(requests.begin(), requests.end(), fileUrl), end; m != end; ++m)
        files.insert(m->str().substr(m->str().find_last_of('/') + 1));
    files.erase("six.html");
    EXPECT_EQ(files, std::set<std::string>{"harness.html"});
}

} // namespace
} // namespace orvelle
