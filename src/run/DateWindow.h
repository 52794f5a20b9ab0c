// The rule of the date window, apart from where its days come from: the
// dialog reads them from its fields, the command line from its options.
#pragma once

#include "read/DateFilter.h"

#include <ctime>

namespace orvelle {

// The first and last years a date may have.
constexpr int kFirstDateYear = 1980;
constexpr int kLastDateYear = 2037;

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
DateFault CheckDateWindow(CDateRange& range, std::time_t now);

} // namespace orvelle
