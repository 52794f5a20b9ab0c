// What the forms of the report share: the form a report's name chooses, the
// time of writing with its offset from UTC, and the digest by which the
// page's policy admits its script, computed by the system's tools.
#include "report/ReportParts.h"

#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(ReportPartsTest, AReportsNameChoosesItsFormByItsExtension) {
    const struct {
        const char* path;
        std::optional<ReportFormat> format;
    } cases[] = {
        {"week.json", ReportFormat::Json}, {"week.JSON", ReportFormat::Json},
        {"a/b.csv", ReportFormat::Csv},    {"a\\b.Html", ReportFormat::Html},
        {"week.htm", ReportFormat::Html},  {"Results.rpt", std::nullopt},
        {"week.json.txt", std::nullopt},   {"week", std::nullopt},
        {".json", std::nullopt},           {"dir.json/week", std::nullopt},
        {"week.", std::nullopt},           {"-", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatForPath(c.path), c.format) << c.path;
}

#ifndef _WIN32
// Sets the time zone for one test.
class CZone {
public:
    explicit CZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CZone() {
        ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old = "UTC";
};

TEST(ReportPartsTest, TheTimeOfWritingCarriesItsOffsetFromUtc) {
    const std::time_t winter = 1797858309; // 2026-12-21 13:05:09 UTC
    const std::time_t summer = 1782997509; // 2026-07-02 13:05:09 UTC
    const struct {
        const char* zone;
        std::time_t moment;
        const char* text;
    } cases[] = {
        {"UTC0", winter, "2026-12-21T13:05:09+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, "2026-12-21T14:05:09+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, "2026-07-02T15:05:09+02:00"},
        {"IST-5:30", winter, "2026-12-21T18:35:09+05:30"},
        {"NST3:30", winter, "2026-12-21T09:35:09-03:30"},
        {"EST5", winter, "2026-12-21T08:05:09-05:00"},
        {"XMT-14", winter, "2026-12-22T03:05:09+14:00"},
    };
    for (const auto& c : cases) {
        const CZone zone(c.zone);
        EXPECT_EQ(report::IsoDateTime(c.moment), c.text) << c.zone;
    }
}
#endif

#ifndef _WIN32
// The page's one inline script is the one that its policy admits by digest,
// as sha256sum and base64 compute it; a browser runs no other.
TEST(ReportPartsTest, ThePagesScriptIsTheOneItsPolicyAdmits) {
    const std::string page = test::ReadFile(std::string(ORVELLE_TEST_DATA) + "/page.html");
    test::CTempDir dir;
    const std::size_t open = page.find("<script>"), close = page.find("</script>", open);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(page.find("<script>", close), std::string::npos) << "a second inline script";
    const std::string script = page.substr(open + 8, close - open - 8);
    const std::string path = dir.Write("script.js", script);
    std::string digest;
    {
        const std::string command =
            "sha256sum '" + path + "' | cut -c1-64 | tr a-f A-F | basenc --base16 -d | base64 -w0";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe))
            digest += buffer;
        ASSERT_EQ(::pclose(pipe), 0) << command;
    }
    ASSERT_EQ(digest.size(), 44u) << digest;
    EXPECT_NE(page.find("'sha256-" + digest + "'"), std::string::npos)
        << "the policy should admit 'sha256-" << digest << "'";
}
#endif

} // namespace
} // namespace orvelle
