/*
 * Checks dates built from year, month and day, their order, and their formatted text. Results are
 * mostly compared as formatted text, which checks the weekday along with the date.
 */
#include "platform/Time.h"

#include <climits>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

std::string Formatted(int year, int month, int day) {
    const auto point = CTime::FromDate(year, month, day);
    if (!point)
        return "(none)";
    std::string out;
    point->Format(out, "%A, %B, %d, %Y.");
    return out;
}

// Fields out of range carry over: April 31 becomes May 1, month 0 of 2000 is December 1999, and
// day 0 of March 2000 is February 29. The limit applies after that, so 1970-01-00 falls on the
// last day of 1969 and gives nothing.
TEST(TimeTest, DatesNormaliseLikeMktime) {
    const struct {
        int year, month, day;
        const char* text;
    } cases[] = {
        {1997, 7, 8, "Tuesday, July, 08, 1997."},
        {1970, 1, 1, "Thursday, January, 01, 1970."},
        {1999, 4, 31, "Saturday, May, 01, 1999."},
        {1999, 2, 31, "Wednesday, March, 03, 1999."},
        {2000, 0, 15, "Wednesday, December, 15, 1999."},
        {2000, 13, 1, "Monday, January, 01, 2001."},
        {2000, 3, 0, "Tuesday, February, 29, 2000."},
        {2040, 6, 1, "Friday, June, 01, 2040."}, // past 2038
        {2026, 12, 21, "Monday, December, 21, 2026."},
        {1969, 12, 31, "(none)"},
        {0, 0, 0, "(none)"},
        {1970, 1, 0, "(none)"},
        {INT_MAX, INT_MAX, INT_MAX, "(none)"},
        {INT_MIN, INT_MIN, INT_MIN, "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formatted(c.year, c.month, c.day), c.text)
            << c.year << '-' << c.month << '-' << c.day;
}

TEST(TimeTest, PointsCompareByDay) {
    const auto a = CTime::FromDate(1999, 4, 31);
    const auto b = CTime::FromDate(1999, 5, 1);
    const auto c = CTime::FromDate(1999, 5, 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_LT(*b, *c);
    // Compares the optional results themselves: an empty one orders before one that holds a date.
    EXPECT_LT(CTime::FromDate(0, 0, 0), a); // what cannot be represented is earliest
}

TEST(TimeTest, TimeOfDayAndLiteralText) {
    // 2026-12-21 13:05:09 UTC; the tests run with TZ=UTC.
    const CTime moment = CTime::FromTimeT(1797858309);
    // Text between the codes is copied, "%%" gives one percent sign, and the unknown "%q" stays as
    // written.
    std::string out;
    moment.Format(out, "Date : %A, %B, %d, %Y.  Time : %X\r\n%% %q");
    EXPECT_EQ(out, "Date : Monday, December, 21, 2026.  Time : 13:05:09\r\n% %q");
}

} // namespace
} // namespace orvelle
