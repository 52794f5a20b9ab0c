// The page in a real browser: headless Chromium renders a report, and its
// screenshot and DOM show the charts with a bar for every day, in light and
// dark colours, and the markup of a hostile file name as plain text.
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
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
        dlg.m_logPath = log;
        dlg.m_reportPath = m_dir.Path(name);
        dlg.m_reportFormat = format;
        dlg.m_clock = [] { return std::time_t(1797858309); };
        dlg.RunAnalysis();
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        return dlg.m_reportPath;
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

    CTempDir m_dir;
    CFakeWindow m_window;
};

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
        EXPECT_EQ(charts, 5u); // all sites, and each of the four
        for (std::size_t at = dom.find("<svg class=\"chart\""); at != std::string::npos;
             at = dom.find("<svg class=\"chart\"", at + 1)) {
            const std::string chart = dom.substr(at, dom.find("</svg>", at) - at);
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
    // In the site's two lists and in the list of all sites.
    EXPECT_EQ(Count(dom, "&lt;img src=x onerror=alert(1)&gt;"), 3u);
    // The chart of all sites has six days: 7 to 10 July, one far ahead and
    // one of unknown date; each site's chart has the five and three of its own.
    EXPECT_EQ(Count(dom, "<g class=\"day\">"), 6u + 5u + 3u);
}

} // namespace
} // namespace orvelle
