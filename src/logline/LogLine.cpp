#include "logline/LogLine.h"

#include "platform/Text.h"

#include <climits>
#include <cstring>

namespace orvelle {

namespace {

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The date fields: R is the text from the date anchor "] " plus `offset`, cut
// where R's first blank stands less `shorten` characters. Nothing without the
// anchor or the blank.
std::optional<std::string_view> DateField(std::string_view text, std::size_t offset,
                                          std::ptrdiff_t shorten) noexcept {
    const std::size_t anchor = Find(text, "] ");
    if (anchor == npos)
        return std::nullopt;
    const std::string_view rest = From(text, anchor + offset);
    const std::size_t blank = rest.find(' ');
    if (blank == npos)
        return std::nullopt;
    return Left(rest, static_cast<std::ptrdiff_t>(blank) - shorten);
}

int MonthNumber(std::string_view field) noexcept {
    if (field.size() != 3)
        return 0;
    for (int month = 0; month < 12; ++month)
        if (field[0] == kMonths[month][0] && field[1] == kMonths[month][1] &&
            field[2] == kMonths[month][2])
            return month + 1;
    return 0;
}

// AtoI, with a shortcut for the usual two digits.
int DateNumber(std::string_view field) noexcept {
    if (field.size() == 2 && field[0] >= '0' && field[0] <= '9' && field[1] >= '0' &&
        field[1] <= '9')
        return (field[0] - '0') * 10 + (field[1] - '0');
    return AtoI(field);
}

int YearNumber(std::string_view field) noexcept {
    const long long v = DateNumber(field);
    const long long year = (v >= 0 && v <= 69) ? 2000 + v : 1900 + v;
    return year > INT_MAX ? INT_MAX : static_cast<int>(year);
}

// The size after the first "successfully", found at `success`.
double TransferSizeAt(std::string_view text, std::size_t success) noexcept {
    if (success == npos)
        return 0.0;
    const std::string_view rest = From(text, success);
    const std::size_t seconds = Find(rest, "sec -");
    if (seconds == npos)
        return 0.0;
    const std::string_view count = From(rest, seconds + 6);
    const std::size_t blank = count.find(' ');
    if (blank == npos)
        return 0.0;
    return AtoF(count.substr(0, blank)) * (1.0 / 1024.0);
}

} // namespace

std::string_view ToText(LoginKind kind) noexcept {
    switch (kind) {
    case LoginKind::Anonymous:
        return "Anonymous";
    case LoginKind::Closing:
        return "Closing";
    case LoginKind::User:
        break;
    }
    return "User";
}

std::string_view CLogLine::GetTag() const noexcept {
    return Left(m_text, 3);
}

std::optional<std::int32_t> CLogLine::GetConnectionNumber() const noexcept {
    const auto* open = static_cast<const char*>(std::memchr(m_text.data(), '(', m_text.size()));
    if (!open)
        return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(open - m_text.data()) + 1;
    const std::string_view digits = From(m_text, start).substr(0, 6);
    // The server writes six digits: read them at once.
    if (digits.size() == 6) {
        std::int32_t value = 0;
        bool allDigits = true;
        for (const char c : digits) {
            allDigits &= c >= '0' && c <= '9';
            value = value * 10 + (c - '0');
        }
        if (allDigits)
            return value;
    }
    // Otherwise what atol reads of at most six characters; no overflow is possible.
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r')))
        ++i;
    const bool negative = i < digits.size() && digits[i] == '-';
    if (i < digits.size() && (digits[i] == '-' || digits[i] == '+'))
        ++i;
    std::int32_t value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
        value = value * 10 + (digits[i] - '0');
    return negative ? -value : value;
}

std::string_view CLogLine::GetLocalAddress() const noexcept {
    const std::size_t phrase = Find(m_text, "(Local address");
    if (phrase == npos)
        return {};
    const std::string_view rest = From(m_text, phrase + 15);
    const std::size_t close = rest.find(')');
    if (close == npos)
        return {};
    return rest.substr(0, close);
}

bool CLogLine::IsClosingConnection() const noexcept {
    return Contains(m_text, "Closing connection");
}

bool CLogLine::IsSentFile() const noexcept {
    return Contains(m_text, "Sent file");
}

bool CLogLine::IsReceivedFile() const noexcept {
    return Contains(m_text, "Received file");
}

double CLogLine::GetTransferSize() const noexcept {
    return TransferSizeAt(m_text, Find(m_text, "successfully"));
}

LoginKind CLogLine::GetLoginKind() const noexcept {
    if (Contains(m_text, "IP") || Contains(m_text, "ANONYMOUS"))
        return LoginKind::Anonymous;
    if (Contains(m_text, "Closing"))
        return LoginKind::Closing;
    return LoginKind::User;
}

std::string_view CLogLine::GetSentFileName() const noexcept {
    const std::size_t phrase = Find(m_text, "Sent file");
    if (phrase == npos)
        return {};
    const std::string_view rest = From(m_text, phrase + 10);
    const std::size_t success = Find(rest, "successfully (");
    if (success == npos)
        return {};
    return Left(rest, static_cast<std::ptrdiff_t>(success) - 1);
}

std::size_t CLogLine::FindSentFile() const noexcept {
    return Find(m_text, "Sent file");
}

CSentFile CLogLine::GetSentFile(std::size_t phrase) const noexcept {
    if (phrase == npos)
        return {};
    CSentFile sent{true, 0.0, {}};
    const std::size_t success = Find(m_text, "successfully");
    sent.kilobytes = TransferSizeAt(m_text, success);
    // When the line's first "successfully" stands in the name's part and is
    // followed by " (", it is also the first "successfully (" there.
    const std::string_view rest = From(m_text, phrase + 10);
    std::size_t end;
    if (success != npos && success >= phrase + 10 && m_text.compare(success + 12, 2, " (") == 0)
        end = success - (phrase + 10);
    else
        end = Find(rest, "successfully (");
    if (end != npos)
        sent.name = Left(rest, static_cast<std::ptrdiff_t>(end) - 1);
    return sent;
}

int CLogLine::GetMonth() const noexcept {
    const auto field = DateField(m_text, 8, 2);
    return field ? MonthNumber(*field) : 0;
}

int CLogLine::GetDay() const noexcept {
    const auto field = DateField(m_text, 6, 5);
    return field ? AtoI(*field) : 0;
}

int CLogLine::GetYear() const noexcept {
    const auto field = DateField(m_text, 11, 0);
    return field ? YearNumber(*field) : 0;
}

std::optional<std::string_view> CLogLine::GetDateText() const noexcept {
    // The anchor is the tag's bracket on every line the server writes.
    const bool tagged = m_text.size() >= 4 && m_text[2] == ']' && m_text[3] == ' ' &&
                        m_text[0] != ']' && m_text[1] != ']';
    const std::size_t anchor = tagged ? 2 : Find(m_text, "] ");
    if (anchor == npos)
        return std::nullopt;
    // The day's field starts first; when no blank stands before the year's
    // start, all three fields end at the same blank.
    const std::string_view dayRest = From(m_text, anchor + 6);
    const std::size_t blank = dayRest.find(' ');
    if (blank == npos || blank < 5)
        return std::nullopt;
    return dayRest.substr(0, blank);
}

void CLogLine::GetDate(int& day, int& month, int& year) const noexcept {
    const auto text = GetDateText();
    if (!text) {
        day = GetDay();
        month = GetMonth();
        year = GetYear();
        return;
    }
    const std::string_view fields = *text;
    const std::size_t blank = fields.size();
    day = DateNumber(fields.substr(0, blank - 5));
    month = MonthNumber(fields.substr(2, blank - 4));
    year = YearNumber(fields.substr(5));
}

} // namespace orvelle
