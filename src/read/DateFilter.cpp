#include "read/DateFilter.h"

#include "logline/LogLine.h"

namespace orvelle {

bool CDateFilter::ContainsFiltered(std::string_view line) {
    // Lines come day after day: decide once per day, and know the day again
    // by its text where the line has the usual layout.
    const auto text = GetDateText(line);
    if (text && m_text == *text)
        return m_inWindow;
    int day, month, year;
    GetDate(line, day, month, year);
    if (day == m_day && month == m_month && year == m_year) {
        m_text = text.value_or("");
        return m_inWindow;
    }
    // A line without a date is earlier than every date.
    const auto point = CTime::FromDate(year, month, day);
    m_inWindow = point && !(m_from && *point < *m_from) && !(m_to && *point > *m_to);
    m_day = day;
    m_month = month;
    m_year = year;
    m_text = text.value_or("");
    return m_inWindow;
}

} // namespace orvelle
