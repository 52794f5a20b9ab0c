#include "run/DateWindow.h"

#include "logline/LogLine.h"
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

namespace orvelle {

namespace {

constexpr bool InBounds(int value, int low, int high) noexcept {
    return value >= low && value <= high;
}

bool DateInBounds(int year, int month, int day) noexcept {
    return InBounds(year, kFirstDateYear, kLastDateYear) && InBounds(month, 1, 12) &&
           InBounds(day, 1, 31);
}

} // namespace

DateFault CheckDateWindow(CDateWindowValues& v, std::time_t now) {
    if (!DateInBounds(v.fromYear, v.fromMonth, v.fromDay))
        return DateFault::FromOutOfBounds;
    if (v.toYear == 0 && v.toMonth == 0 && v.toDay == 0) {
        // An empty To date stands for today.
        const CTime today = CTime::FromTimeT(now);
        v.toYear = static_cast<int>(today.GetYear());
        v.toMonth = today.GetMonth();
        v.toDay = today.GetDay();
    } else if (!DateInBounds(v.toYear, v.toMonth, v.toDay)) {
        return DateFault::ToOutOfBounds;
    }
    const auto to = CTime::FromDate(v.toYear, v.toMonth, v.toDay);
    const auto from = CTime::FromDate(v.fromYear, v.fromMonth, v.fromDay);
    return from < to ? DateFault::None : DateFault::EmptyRange;
}

bool CAnalyzerDlg::ValidateDateFields() {
    // A year field counts its first four characters, a month or day field two.
    const auto field = [this](ControlId id, std::size_t width) {
        return AtoI(m_window.GetControlText(id, width));
    };
    CDateWindowValues values;
    values.fromYear = m_fromYear = field(ControlId::FromYear, 4);
    values.toYear = m_toYear = field(ControlId::ToYear, 4);
    values.fromMonth = m_fromMonth = field(ControlId::FromMonth, 2);
    values.toMonth = m_toMonth = field(ControlId::ToMonth, 2);
    values.fromDay = m_fromDay = field(ControlId::FromDay, 2);
    values.toDay = m_toDay = field(ControlId::ToDay, 2);

    const DateFault fault = CheckDateWindow(values, m_clock());
    // Today's date stays in the To values also after a refusal of the range.
    m_toYear = values.toYear;
    m_toMonth = values.toMonth;
    m_toDay = values.toDay;
    if (fault == DateFault::None)
        return true;
    m_window.ShowMessage(
        fault == DateFault::EmptyRange
            ? "Invalid date range"
            : "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)");
    GuideCursorTo(ControlId::NoDateFilter);
    return false;
}

} // namespace orvelle
