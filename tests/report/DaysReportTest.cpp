// Traffic per day: the days of every site add up to its totals, under the
// date window and the site filter, in the JSON, csv-days and HTML forms.
//
// data/days.log has two sites over five days: a connection of 7 July whose
// transfers go on into 8, 9 and 10 July (the last written as 40 June, the
// same calendar day), an anonymous visitor of 8 July with a download without
// a size and a file named as markup, a visitor of a line whose date cannot be
// represented, a connection closed at once on 10 July, and a download of a
// line with a year of four digits.
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

struct CSettings {
    bool allSites = true;
    const char* site = "";
    const char* from[3] = {"", "", ""}; // month, day, year; empty: no date filter
    const char* to[3] = {"", "", ""};
};

class DaysReportTest : public ::testing::Test {
protected:
    // The log is named relative to the data folder, as the reports show it.
    DaysReportTest() : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(kData);
    }
    ~DaysReportTest() override { std::filesystem::current_path(m_previous); }

    std::string Run(const std::string& log, ReportFormat format, const CSettings& settings,
                    bool saveNames = true) {
        m_window.m_checked[ControlId::AllSites] = settings.allSites;
        m_window.m_texts[ControlId::Site] = settings.site;
        m_window.m_checked[ControlId::SaveNames] = saveNames;
        m_window.m_checked[ControlId::NoDateFilter] = *settings.from[0] == '\0';
        const ControlId fields[] = {ControlId::FromMonth, ControlId::FromDay, ControlId::FromYear,
                                    ControlId::ToMonth,   ControlId::ToDay,   ControlId::ToYear};
        for (int i = 0; i < 3; ++i) {
            m_window.m_texts[fields[i]] = settings.from[i];
            m_window.m_texts[fields[i + 3]] = settings.to[i];
        }
        CAnalyzerDlg dlg(m_window);
        const CRunSettings runSettings = SettingsOf(log, m_dir.Path("report"), format);
        dlg.m_clock = [] { return std::time_t(1797858309); }; // 21 December 2026, 13:05:09
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        return ReadFile(runSettings.reportPath);
    }

    // Compares with data/<name>; ORVELLE_UPDATE_EXPECTED=1 rewrites the file.
    static void ExpectReport(const std::string& report, const std::string& name) {
        const std::string path = kData + "/" + name;
        if (std::getenv("ORVELLE_UPDATE_EXPECTED"))
            std::ofstream(path, std::ios::binary) << report;
        EXPECT_EQ(report, ReadFile(path)) << name;
    }

    std::filesystem::path m_previous;
    CTempDir m_dir;
    CFakeWindow m_window;
};

const struct {
    const char* name;
    CSettings settings;
} kCases[] = {
    {"days-all", {}},
    {"days-window", {true, "", {"7", "7", "1997"}, {"07", "09", "1997"}}},
    {"days-site", {false, "10.0.0.2"}},
};

TEST_F(DaysReportTest, CsvDaysMatchTheExpectedFiles) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectReport(Run("days.log", ReportFormat::CsvDays, c.settings),
                     std::string(c.name) + ".csv");
    }
}

// The hours of the same runs: a line in the hour of its own time (the
// download at 23:59:50 of 7 July, the one at 00:00:10 of 8 July), on the
// weekday of its own date (40 June a Thursday), none for the unknown date.
TEST_F(DaysReportTest, CsvHoursMatchTheExpectedFiles) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectReport(Run("days.log", ReportFormat::CsvHours, c.settings),
                     std::string(c.name) + "-hours.csv");
    }
}

TEST_F(DaysReportTest, EachSitesDaysAddUpToItsTotalsAndMatchTheCsvRows) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto json = nlohmann::json::parse(Run("days.log", ReportFormat::Json, c.settings));
        std::istringstream csv(Run("days.log", ReportFormat::CsvDays, c.settings));
        std::string row;
        std::getline(csv, row);
        ASSERT_FALSE(json["sites"].empty());
        for (const auto& site : json["sites"]) {
            SCOPED_TRACE(site["address"].get<std::string>());
            double down = 0, up = 0;
            std::uint64_t bytesDown = 0, bytesUp = 0;
            unsigned visitors = 0, anonymous = 0;
            std::string previous;
            for (const auto& day : site["days"]) {
                down += day["kb_downloaded"].get<double>();
                up += day["kb_uploaded"].get<double>();
                bytesDown += day["bytes_downloaded"].get<std::uint64_t>();
                bytesUp += day["bytes_uploaded"].get<std::uint64_t>();
                visitors += day["visitors"].get<unsigned>();
                anonymous += day["anonymous"].get<unsigned>();
                // In date order, the unknown date last.
                const std::string date = day["date"].is_null() ? "~" : day["date"];
                EXPECT_LT(previous, date);
                previous = date;
                std::ostringstream expected;
                expected << site["address"].get<std::string>() << ","
                         << (day["date"].is_null() ? "" : date) << ","
                         << day["kb_downloaded"].get<double>() << ","
                         << day["kb_uploaded"].get<double>() << "," << day["downloads"] << ","
                         << day["uploads"] << "," << day["visitors"] << "," << day["anonymous"]
                         << "," << day["bytes_downloaded"] << "," << day["bytes_uploaded"] << "\r";
                ASSERT_TRUE(std::getline(csv, row));
                EXPECT_EQ(row, expected.str());
            }
            EXPECT_EQ(down, site["kb_downloaded"].get<double>());
            EXPECT_EQ(up, site["kb_uploaded"].get<double>());
            // Whole bytes, added up as integers, are the kilobytes times 1024.
            EXPECT_EQ(bytesDown, site["bytes_downloaded"].get<std::uint64_t>());
            EXPECT_EQ(bytesUp, site["bytes_uploaded"].get<std::uint64_t>());
            EXPECT_EQ(bytesDown + bytesUp, site["bytes_transferred"].get<std::uint64_t>());
            EXPECT_EQ(static_cast<double>(bytesDown), down * 1024);
            EXPECT_EQ(visitors, site["visitors"].get<unsigned>());
            EXPECT_EQ(anonymous, site["anonymous"].get<unsigned>());
        }
        EXPECT_FALSE(std::getline(csv, row));
    }
}

TEST_F(DaysReportTest, TheJsonKeepsItsFieldsAndGetsTheDaysOfEachSite) {
    const auto json =
        nlohmann::ordered_json::parse(Run("days.log", ReportFormat::Json, kCases[0].settings));
    const auto& site = json["sites"][1];
    std::vector<std::string> keys;
    for (const auto& [key, value] : site.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"address",
                                              "kb_downloaded",
                                              "kb_uploaded",
                                              "kb_transferred",
                                              "bytes_downloaded",
                                              "bytes_uploaded",
                                              "bytes_transferred",
                                              "mb_downloaded",
                                              "mb_uploaded",
                                              "mb_transferred",
                                              "visitors",
                                              "anonymous",
                                              "files",
                                              "uploaded_files",
                                              "days",
                                              "months",
                                              "hours",
                                              "weekday_hours",
                                              "transfers",
                                              "sessions"}));
    EXPECT_EQ(site["days"][0].dump(), R"({"date":"1997-07-07","kb_downloaded":2.0,)"
                                      R"("kb_uploaded":0.0,"bytes_downloaded":2048,)"
                                      R"("bytes_uploaded":0,"downloads":1,"uploads":0,)"
                                      R"("visitors":1,"anonymous":0})");
    // 10 July and 40 June are one day.
    EXPECT_EQ(site["days"][3]["date"], "1997-07-10");
    // A year of four digits reads as the date fields read it, beyond the
    // days that a record of the readers holds.
    EXPECT_EQ(site["days"].size(), 5u);
    EXPECT_EQ(site["days"][4]["date"], "3996-12-11");
    EXPECT_TRUE(json["sites"][0]["days"][2]["date"].is_null());
    // The files it received, by name: b.zip on the 8th; d on the 9th, of
    // connection 3 of the other site.
    EXPECT_EQ(site["uploaded_files"].dump(), R"([{"name":"/in/b.zip","count":1}])");
    EXPECT_EQ(json["sites"][0]["uploaded_files"].dump(), R"([{"name":"/in/d","count":1}])");
    // The months of its days: July 1997 (four days, 40 June among them, of
    // bob and of the visitor who closed at once), then the month far ahead.
    EXPECT_EQ(site["months"].size(), 2u);
    EXPECT_EQ(site["months"][0].dump(), R"({"month":"1997-07","kb_downloaded":14.0,)"
                                        R"("kb_uploaded":3.0,"bytes_downloaded":14336,)"
                                        R"("bytes_uploaded":3072,"downloads":4,"uploads":1,)"
                                        R"("visitors":1,"anonymous":1})");
    EXPECT_EQ(site["months"][1]["month"], "3996-12");
    EXPECT_TRUE(json["sites"][0]["months"][1]["month"].is_null());
    EXPECT_EQ(json["totals"]["months"].size(), 3u);
    // The hours as csv-hours has them: of every day, then of the weekdays.
    EXPECT_EQ(site["hours"].size(), 4u);
    EXPECT_EQ(site["hours"][3].dump(), R"({"hour":23,"kb_downloaded":2.0,"kb_uploaded":0.0,)"
                                       R"("bytes_downloaded":2048,"bytes_uploaded":0,)"
                                       R"("downloads":1,"uploads":0,"connections":1})");
    EXPECT_EQ(site["weekday_hours"].size(), 5u);
    EXPECT_EQ(site["weekday_hours"][0].dump(),
              R"({"weekday":"Mon","hour":23,"kb_downloaded":2.0,"kb_uploaded":0.0,)"
              R"("bytes_downloaded":2048,"bytes_uploaded":0,)"
              R"("downloads":1,"uploads":0,"connections":1})");
    EXPECT_EQ(json["totals"]["hours"].size(), 6u);
    // The transfers: six of 1 second but the upload of 2, the median rate
    // that of the two middle ones of 1,024, 1,024, 1,536, 2,048, 2,048 and
    // 10,240 bytes a second.
    const auto& transfers = site["transfers"];
    EXPECT_EQ(transfers["downloads"], 5);
    EXPECT_EQ(transfers["seconds"], 7);
    EXPECT_EQ(transfers["median_seconds"], 1.0);
    EXPECT_EQ(transfers["median_rate"], 1792.0);
    EXPECT_EQ(transfers["average_rate"], 19456.0 / 7);
    EXPECT_EQ(transfers["largest"][0]["name"], "/pub/c");
    EXPECT_EQ(transfers["slowest"][0].dump(),
              R"({"name":"/in/b.zip","direction":"upload","bytes":3072.0,"seconds":2,)"
              R"("date":"1997-07-08","time":"00:01:00"})");
    // Connection 1, from Monday 23:59:30 to Friday 09:00:00, was still open
    // when 4 opened on Thursday at 07:00:00, for a second.
    EXPECT_EQ(site["sessions"].dump(),
              R"({"timed":2,"untimed":0,"open":0,"median_seconds":145815.5,)"
              R"("longest_seconds":291630.0,"peak":2,"peak_date":"1997-07-10",)"
              R"("peak_time":"07:00:00"})");
    // Connection 3's line has no date that can be represented.
    EXPECT_EQ(json["sites"][0]["sessions"].dump(),
              R"({"timed":1,"untimed":1,"open":0,"median_seconds":600.0,)"
              R"("longest_seconds":600.0,"peak":1,"peak_date":"1997-07-08",)"
              R"("peak_time":"09:00:00"})");
    EXPECT_EQ(json["totals"]["sessions"].dump(),
              R"({"timed":3,"untimed":1,"open":0,"longest_seconds":291630.0})");
}

TEST_F(DaysReportTest, ThePageMatchesTheExpectedFiles) {
    ExpectReport(Run("days.log", ReportFormat::Html, kCases[0].settings), "days-all.html");
    // An empty log, whose path is the temporary folder's.
    const std::string log = m_dir.Write("empty.log", "");
    std::string page = Run(log, ReportFormat::Html, {}, false);
    ASSERT_NE(page.find(log), std::string::npos);
    page.replace(page.find(log), log.size(), "empty.log");
    ExpectReport(page, "empty.html");
}

} // namespace
} // namespace orvelle
