// The rule of the date window, apart from where its six values come from: the
// dialog reads them from its fields, the command line from its options.
#pragma once

#include <ctime>

namespace orvelle {

// The first and last years a date may have.
constexpr int kFirstDateYear = 1980;
constexpr int kLastDateYear = 2037;

// The six values of a date window.
struct CDateWindowValues {
    int fromYear = 0;
    int fromMonth = 0;
    int fromDay = 0;
    int toYear = 0;
    int toMonth = 0;
    int toDay = 0;
};

// What the rule refuses, the first thing it finds.
enum class DateFault {
    None,
    FromOutOfBounds, // a From value outside its bounds
    ToOutOfBounds,   // a To value outside its bounds
    EmptyRange,      // the From day is not before the To day
};

// Checks a date window: years kFirstDateYear to kLastDateYear, months 1 to 12,
// days 1 to 31 whatever the month (a day past its month's end rolls over),
// the From day before the To day. A To date of three zeros stands for the
// local date of `now`, which it is then set to.
DateFault CheckDateWindow(CDateWindowValues& values, std::time_t now);

} // namespace orvelle
