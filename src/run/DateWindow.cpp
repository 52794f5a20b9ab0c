/*
 * Checks a window of days and reads one from the dialog's six fields. ReadDateFields gathers the
 * numbers and passes them with the clock's time to CheckDateWindow, which may fill in the To date;
 * the caller gets the range only when no fault was found.
 */
#include "run/DateWindow.h"

#include "logline/LogLine.h"
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

namespace orvelle {

namespace {

constexpr bool InBounds(int value, int low, int high) noexcept {
    return value >= low && value <= high;
}

bool DateInBounds(const CDate& date) noexcept {
    return InBounds(date.year, kFirstDateYear, kLastDateYear) && InBounds(date.month, 1, 12) &&
           InBounds(date.day, 1, 31);
}

} // namespace

DateFault CheckDateWindow(CDateRange& range, std::time_t now) {
    if (!DateInBounds(range.from))
        return DateFault::FromOutOfBounds;
    // Tested before the bounds, which zeros would fail. A partly zero date, such as day 0 of May
    // 2020, is not empty and is refused below.
    if (range.to == CDate{}) {
        // An empty To date stands for today.
        const CTime today = CTime::FromTimeT(now);
        range.to = {static_cast<int>(today.GetYear()), today.GetMonth(), today.GetDay()};
    } else if (!DateInBounds(range.to)) {
        return DateFault::ToOutOfBounds;
    }
    // Compared after days roll over: 31 February to 2 March 2021 is refused, since the former
    // becomes 3 March. Equal days are refused too.
    const auto to = CTime::FromDate(range.to.year, range.to.month, range.to.day);
    const auto from = CTime::FromDate(range.from.year, range.from.month, range.from.day);
    return from < to ? DateFault::None : DateFault::EmptyRange;
}

std::optional<CDateRange> CAnalyzerDlg::ReadDateFields() {
    // A year field counts its first four characters, a month or day field two.
    const auto field = [this](ControlId id, std::size_t width) {
        return AtoI(m_window.GetControlText(id, width));
    };
    CDateRange range;
    range.from = {field(ControlId::FromYear, 4), field(ControlId::FromMonth, 2),
                  field(ControlId::FromDay, 2)};
    range.to = {field(ControlId::ToYear, 4), field(ControlId::ToMonth, 2),
                field(ControlId::ToDay, 2)};
    const DateFault fault = CheckDateWindow(range, m_clock());
    if (fault == DateFault::None)
        return range;
    m_window.ShowMessage(
        fault == DateFault::EmptyRange
            ? "Invalid date range"
            : "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)");
    // Moved only once the modal message is closed.
    GuideCursorTo(ControlId::NoDateFilter);
    return std::nullopt;
}

} // namespace orvelle
