/*
 * Turns the six date controls into the From and To members and accepts them only as a range that
 * runs forward. All fields are read first, then checked against their bounds, then compared as
 * dates. A refusal returns false, but the members already hold the refused values.
 */
#include "logline/LogLine.h"
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

namespace orvelle {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2037;

constexpr bool InBounds(int value, int low, int high) noexcept {
    return value >= low && value <= high;
}

} // namespace

bool CAnalyzerDlg::ValidateDateFields() {
    // A year field counts its first four characters, a month or day field two.
    const auto field = [this](ControlId id, std::size_t width) {
        return AtoI(m_window.GetControlText(id, width));
    };
    m_fromYear = field(ControlId::FromYear, 4);
    m_toYear = field(ControlId::ToYear, 4);
    m_fromMonth = field(ControlId::FromMonth, 2);
    m_toMonth = field(ControlId::ToMonth, 2);
    m_fromDay = field(ControlId::FromDay, 2);
    m_toDay = field(ControlId::ToDay, 2);

    // The message is modal, so the pointer moves only after the user has closed it.
    const auto refuse = [this](const char* message) {
        m_window.ShowMessage(message);
        GuideCursorTo(ControlId::NoDateFilter);
        return false;
    };
    constexpr const char* kFieldsMessage =
        "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)";

    const bool fromValid = InBounds(m_fromYear, kFirstYear, kLastYear) &&
                           InBounds(m_fromMonth, 1, 12) && InBounds(m_fromDay, 1, 31);
    // All three must be zero: a To date of year 2020 with month and day 0 goes to the bounds check
    // and is refused.
    if (m_toYear == 0 && m_toMonth == 0 && m_toDay == 0) {
        // An empty To date stands for today.
        if (!fromValid)
            return refuse(kFieldsMessage);
        const CTime today = CTime::FromTimeT(m_clock());
        m_toYear = static_cast<int>(today.GetYear());
        m_toMonth = today.GetMonth();
        m_toDay = today.GetDay();
    } else if (!fromValid || !InBounds(m_toYear, kFirstYear, kLastYear) ||
               !InBounds(m_toMonth, 1, 12) || !InBounds(m_toDay, 1, 31)) {
        return refuse(kFieldsMessage);
    }
    const auto to = CTime::FromDate(m_toYear, m_toMonth, m_toDay);
    const auto from = CTime::FromDate(m_fromYear, m_fromMonth, m_fromDay);
    // Strictly less, so equal dates are refused, as is a From date of today with an empty To date.
    if (!(from < to))
        return refuse("Invalid date range");
    return true;
}

} // namespace orvelle
