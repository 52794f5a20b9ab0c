/*
 * Checks how the dialog turns its month, day and year texts into a range of dates, and how that
 * range decides which log lines count. The tests type into a fake window through Fields, then
 * either take the range straight from ReadDateFields, or carry it in a CRunSettings from
 * ReadControls to LoadRunSettings, after which IsInDateWindow goes by it. A rejected entry gives
 * no range, one message and a moved cursor. The window keeps messages and cursor between calls, so
 * a test that reads the fields repeatedly has to reset them.
 */
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/Settings.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

constexpr const char* kFieldsMessage =
    "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)";
constexpr const char* kRangeMessage = "Invalid date range";

class DateWindowTest : public ::testing::Test {
protected:
    DateWindowTest() {
        m_window.m_checked[ControlId::NoDateFilter] = false;
        // The centre of this rectangle, ((300 + 400) / 2, (200 + 220) / 2) = (350, 210), is where
        // a rejected entry must leave the cursor.
        m_window.m_rects[ControlId::NoDateFilter] = {300, 200, 400, 220};
        // Fixed, since an empty To date means today: the rows and the test that use December 2026
        // hold only with this clock.
        m_dlg.m_clock = [] { return std::time_t(1797858309); }; // 21 December 2026
    }

    // Month, day and year texts of both dates.
    void Fields(const char* fromMonth, const char* fromDay, const char* fromYear,
                const char* toMonth, const char* toDay, const char* toYear) {
        m_window.m_texts[ControlId::FromMonth] = fromMonth;
        m_window.m_texts[ControlId::FromDay] = fromDay;
        m_window.m_texts[ControlId::FromYear] = fromYear;
        m_window.m_texts[ControlId::ToMonth] = toMonth;
        m_window.m_texts[ControlId::ToDay] = toDay;
        m_window.m_texts[ControlId::ToYear] = toYear;
    }

    // Declared before the dialog, which is constructed from it and so must also be destroyed
    // first.
    CFakeWindow m_window;
    CAnalyzerDlg m_dlg{m_window};
};

// Both bounds are themselves accepted, and From must be earlier than To, so equal days are a range
// error. A day that its month lacks rolls over before the two are compared: 31 April becomes 1
// May, which passes against 2 May but not against 1 May. Overlong texts are cut, "19999" to 1999
// and "123" to 12.
TEST_F(DateWindowTest, FieldsAreCheckedAgainstTheirBounds) {
    const struct {
        const char* from[3];
        const char* to[3];
        const char* message; // nullptr: accepted
    } cases[] = {
        {{"1", "1", "1980"}, {"12", "31", "2037"}, nullptr},
        {{"1", "1", "1979"}, {"12", "31", "2037"}, kFieldsMessage},
        {{"1", "1", "1980"}, {"12", "31", "2038"}, kFieldsMessage},
        {{"0", "1", "1999"}, {"2", "1", "1999"}, kFieldsMessage},
        {{"13", "1", "1999"}, {"2", "1", "2000"}, kFieldsMessage},
        {{"1", "0", "1999"}, {"2", "1", "1999"}, kFieldsMessage},
        {{"1", "32", "1999"}, {"2", "1", "1999"}, kFieldsMessage},
        {{"4", "31", "1999"}, {"5", "2", "1999"}, nullptr}, // starts on 1 May
        {{"4", "31", "1999"}, {"5", "1", "1999"}, kRangeMessage},
        {{"7", "8", "1997"}, {"7", "8", "1997"}, kRangeMessage},
        {{"7", "9", "1997"}, {"7", "8", "1997"}, kRangeMessage},
        {{"1", "1", "1999"}, {"", "", "2000"}, kFieldsMessage}, // only some To fields
        {{"1", "1", "1999"}, {"7", "31", ""}, kFieldsMessage},  // only the To year empty
        {{"", "", ""}, {"", "", ""}, kFieldsMessage},
        {{"12", "21", "2026"}, {"", "", ""}, kRangeMessage},  // from today to today
        {{"12", "20", "2026"}, {"00", "0", ""}, nullptr},     // yesterday to today
        {{"1", "1", "19999"}, {"123", "1", "1999"}, nullptr}, // 1999 and December
        {{" 1", "+1", "1999"}, {"2", "1x", "1999"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from[0]) + "/" + c.from[1] + "/" + c.from[2] + " - " + c.to[0] +
                     "/" + c.to[1] + "/" + c.to[2]);
        m_window.m_messages.clear();
        // Put away from (350, 210), so that a move made for an earlier row cannot satisfy this
        // one.
        m_window.m_cursor = {0, 0};
        Fields(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2]);
        const bool accepted = m_dlg.ReadDateFields().has_value();
        EXPECT_EQ(accepted, c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(m_window.m_messages, (std::vector<std::string>{c.message}));
            EXPECT_EQ(m_window.m_cursor, (CPoint{350, 210}));
        } else {
            EXPECT_TRUE(m_window.m_messages.empty());
        }
    }
}

TEST_F(DateWindowTest, AnEmptyToDateIsToday) {
    Fields("12", "20", "2026", "", "", "");
    EXPECT_EQ(m_dlg.ReadDateFields(), (CDateRange{{2026, 12, 20}, {2026, 12, 21}}));
}

TEST_F(DateWindowTest, BothEndDaysAreIncluded) {
    Fields("7", "8", "1997", "7", "10", "1997");
    CRunSettings settings;
    ASSERT_TRUE(m_dlg.ReadControls(settings));
    EXPECT_EQ(settings.dates, (CDateRange{{1997, 7, 8}, {1997, 7, 10}}));
    m_dlg.LoadRunSettings(settings);
    const struct {
        std::string date;
        bool counted;
    } cases[] = {
        {"07Jul97", false}, {"08Jul97", true},  {"09Jul97", true},
        {"10Jul97", true},  {"11Jul97", false}, {"31Jun97", false}, // 31 June is 1 July
        {"40Jul97", false}, {"00Jul97", false}, {"08Jul07", false},
        {"08Jul97", true},  {"08Jul98", false}, {"08Jul97", true}, // next year, same day
        {"10Jul96", false}, {"10Jul97", true},
    };
    // One dialog judges the dates in turn, so the repeated 08Jul97 after other dates shows that no
    // answer is carried over from the line before.
    for (const auto& c : cases)
        EXPECT_EQ(m_dlg.IsInDateWindow(CLogLine(Close(1, c.date))), c.counted) << c.date;
    EXPECT_FALSE(m_dlg.IsInDateWindow(CLogLine("a line without a date")));

    m_window.m_checked[ControlId::NoDateFilter] = true;
    // The same settings still hold the July range, so this reading must clear it, not just leave
    // it unset.
    ASSERT_TRUE(m_dlg.ReadControls(settings));
    EXPECT_FALSE(settings.dates);
    m_dlg.LoadRunSettings(settings);
    EXPECT_TRUE(m_dlg.IsInDateWindow(CLogLine("a line without a date")));
}

TEST_F(DateWindowTest, NoDateFilterSkipsTheFields) {
    m_window.m_checked[ControlId::NoDateFilter] = true;
    // These fields would be rejected if read; the failure to open the log, as the only message,
    // shows that the run got past them.
    Fields("x", "", "", "", "", "");
    m_dlg.RunFromControls(SettingsOf("/nonexistent/log", "report.rpt"));
    EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::CannotOpen);
    EXPECT_EQ(m_window.m_messages, (std::vector<std::string>{"Cannot open : /nonexistent/log"}));
}

} // namespace
} // namespace orvelle
