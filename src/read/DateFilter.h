// The date window of a run: which lines lie within the days from one date to
// another. Each reader of lines keeps its own filter, since it remembers the
// last day it decided.
#pragma once

#include "platform/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// A calendar date as its three fields.
struct CDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const CDate&, const CDate&) = default;
};

// The days of a date window, the first and the last within, as the run's
// settings hold them once read and checked. A day past its month's end
// stands for the day it rolls over to.
struct CDateRange {
    CDate from;
    CDate to;
    friend bool operator==(const CDateRange&, const CDateRange&) = default;
};

class CDateFilter {
public:
    // No filter: every line lies within.
    CDateFilter() = default;
    // The filter of a run's date window; none: every line lies within.
    explicit CDateFilter(const std::optional<CDateRange>& range)
        : CDateFilter(
              range ? CDateFilter(
                          CTime::FromDate(range->from.year, range->from.month, range->from.day),
                          CTime::FromDate(range->to.year, range->to.month, range->to.day))
                    : CDateFilter()) {}
    CDateFilter(std::optional<CTime> from, std::optional<CTime> to)
        : m_filters(true), m_from(from), m_to(to) {}

    bool Contains(std::string_view line) { return !m_filters || ContainsFiltered(line); }
    // Whether any line may lie outside.
    bool Filters() const noexcept { return m_filters; }

private:
    bool ContainsFiltered(std::string_view line);

    bool m_filters = false;
    std::optional<CTime> m_from;
    std::optional<CTime> m_to;
    // The last date decided.
    int m_day = -1, m_month = -1, m_year = -1;
    bool m_inWindow = false;
    std::string m_text; // the date's text on its line, or empty
};

} // namespace orvelle
