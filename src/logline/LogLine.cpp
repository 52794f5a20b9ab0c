#include "logline/LogLine.h"

#include "platform/Text.h"

#include <climits>
#include <cstring>
#include <limits>
#include <utility>

namespace orvelle {

namespace {

// The phrases that decoding looks for.
constexpr std::string_view kDateAnchor = "] ";
constexpr std::string_view kLocalAddress = "(Local address";
constexpr std::string_view kConnected = "connected (Local address";
constexpr std::string_view kClosingConnection = "Closing connection";
constexpr std::string_view kSentFile = "Sent file";
constexpr std::string_view kReceivedFile = "Received file";
constexpr std::string_view kSuccessfully = "successfully";
constexpr std::string_view kOpen = " (";
constexpr std::string_view kSuccessfullyOpen = "successfully (";
constexpr std::string_view kSeconds = "sec -";
constexpr std::string_view kSecondsBetweenBlanks = " sec - ";
constexpr std::string_view kAnonymous = "ANONYMOUS";
constexpr std::string_view kIp = "IP";
constexpr std::string_view kClosing = "Closing";

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Where the date fields stand after the date anchor, and how much shorter
// than the text up to the next blank each of them is.
constexpr std::size_t kDayOffset = 6, kMonthOffset = 8, kYearOffset = 11;
constexpr std::ptrdiff_t kDayShorten = 5, kMonthShorten = 2, kYearShorten = 0;

// The characters a connection number has at most; a byte count of up to
// this many digits is an integer that a double holds exactly.
constexpr std::size_t kNumberDigits = 6;
constexpr std::size_t kExactDigits = 15;

// A line's tag, "[3]".
constexpr std::ptrdiff_t kTagSize = 3;

// The date fields: R is the text from the date anchor "] " plus `offset`, cut
// where R's first blank stands less `shorten` characters. Nothing without the
// anchor or the blank.
std::optional<std::string_view> DateField(std::string_view text, std::size_t offset,
                                          std::ptrdiff_t shorten) noexcept {
    const std::size_t anchor = Find(text, kDateAnchor);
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

// AtoI, with a shortcut for a field of digits alone, such as the usual two.
int DateNumber(std::string_view field) noexcept {
    if (const CDigits digits = ReadDigits(field);
        digits.count == field.size() && digits.count <= std::numeric_limits<int>::digits10)
        return static_cast<int>(digits.value);
    return AtoI(field);
}

int YearNumber(std::string_view field) noexcept {
    const long long v = DateNumber(field);
    const long long year = (v >= 0 && v <= 69) ? 2000 + v : 1900 + v;
    return year > INT_MAX ? INT_MAX : static_cast<int>(year);
}

// Whether `phrase` stands in `text` at `at`.
bool HasAt(std::string_view text, std::size_t at, std::string_view phrase) noexcept {
    return at <= text.size() && text.size() - at >= phrase.size() &&
           SameText(text.data() + at, phrase.data(), phrase.size());
}

// The size after the first "successfully", found at `success`.
double TransferSizeAt(std::string_view text, std::size_t success) noexcept {
    if (success == npos)
        return 0.0;
    // The server writes "successfully (N sec - M bytes)": no "sec -" can
    // start before the blank after N, so the count follows at once.
    std::size_t count = npos;
    if (const std::size_t open = success + kSuccessfully.size(); HasAt(text, open, kOpen)) {
        const std::size_t seconds = open + kOpen.size();
        const std::size_t after = seconds + ReadDigits(From(text, seconds)).count;
        if (HasAt(text, after, kSecondsBetweenBlanks))
            count = after + kSecondsBetweenBlanks.size();
    }
    if (count == npos) {
        const std::size_t seconds = Find(From(text, success), kSeconds);
        if (seconds == npos)
            return 0.0;
        count = success + seconds + kSeconds.size() + 1;
    }
    const CDigits digits = ReadDigits(From(text, count));
    if (const std::size_t end = count + digits.count;
        digits.count > 0 && digits.count <= kExactDigits && end < text.size() && text[end] == ' ')
        return static_cast<double>(digits.value) * (1.0 / 1024.0);
    const std::string_view field = From(text, count);
    const std::size_t blank = field.find(' ');
    if (blank == npos)
        return 0.0;
    return AtoF(field.substr(0, blank)) * (1.0 / 1024.0);
}

// TransferSizeAt of a line whose first "successfully" at `success` is
// followed as the server writes it, " (N sec - M bytes)" with N and M of less
// than eight digits: each read in eight bytes at once, in fewer steps than
// TransferSizeAt takes. Nothing for any other line.
std::optional<double> UsualTransferSize(std::string_view text, std::size_t success) noexcept {
    if constexpr (std::endian::native != std::endian::little)
        return std::nullopt;
    // The seconds' eight bytes must lie within the text.
    const std::size_t seconds = success + kSuccessfully.size() + kOpen.size();
    if (success == npos || text.size() < seconds + 8 ||
        !SameText(text.data() + success + kSuccessfully.size(), kOpen.data(), kOpen.size()))
        return std::nullopt;
    const char* data = text.data();
    const unsigned secondDigits =
        digit_words::Leading(scalar::Word(data + seconds) ^ digit_words::kZeros);
    // " sec - " and the count's eight bytes after the seconds.
    const std::size_t after = seconds + secondDigits;
    if (secondDigits == 8 || text.size() - after < kSecondsBetweenBlanks.size() + 8 ||
        !SameText(data + after, kSecondsBetweenBlanks.data(), kSecondsBetweenBlanks.size()))
        return std::nullopt;
    const std::uint64_t count =
        scalar::Word(data + after + kSecondsBetweenBlanks.size()) ^ digit_words::kZeros;
    const unsigned countDigits = digit_words::Leading(count);
    // The count ends at a blank, which reads as ' ' ^ '0' here.
    if (countDigits == 0 || countDigits == 8 || ((count >> (8 * countDigits)) & 0xFF) != 0x10)
        return std::nullopt;
    return static_cast<double>(digit_words::Join(count, countDigits)) * (1.0 / 1024.0);
}

// The name of a sent file, on a line whose first "Sent file" stands at
// `phrase` and first "successfully" at `success`.
std::string_view SentFileNameAt(std::string_view text, std::size_t phrase,
                                std::size_t success) noexcept {
    // When the line's first "successfully" stands in the name's part and is
    // followed by " (", it is also the first "successfully (" there.
    const std::size_t name = phrase + kSentFile.size() + 1;
    const std::string_view rest = From(text, name);
    std::size_t end;
    if (success != npos && success >= name && HasAt(text, success + kSuccessfully.size(), kOpen))
        end = success - name;
    else
        end = Find(rest, kSuccessfullyOpen);
    if (end == npos)
        return {};
    return Left(rest, static_cast<std::ptrdiff_t>(end) - 1);
}

// The three facts of such a line.
CSentFile SentFileAt(std::string_view text, std::size_t phrase, std::size_t success) noexcept {
    return {true, TransferSizeAt(text, success), SentFileNameAt(text, phrase, success)};
}

// The start of a line as the server writes it, "[3] Tue 08Jul97 10:16:02
// (000017) ", byte by byte: '?' any byte, 'A' an upper-case letter, 'a' a
// lower-case one, '0' a digit, everything else itself. Such a start holds
// none of the phrases that decoding looks for and no "(" but the one before
// the connection number, so every phrase is first found in the text after
// it.
constexpr char kUsualStart[] = "[?] Aaa 00Aaa00 00:00:00 (000000) ";
constexpr std::size_t kUsualStartSize = sizeof kUsualStart - 1;
// The connection number's first digit.
constexpr std::size_t kNumberAt = std::string_view(kUsualStart).find('(') + 1;

constexpr CByteRanges<kUsualStartSize> MakeUsualRanges() noexcept {
    CByteRanges<kUsualStartSize> ranges{};
    for (std::size_t i = 0; i < kUsualStartSize; ++i) {
        const char c = kUsualStart[i];
        const auto [low, high] = c == '?'   ? std::pair{0x00, 0xFF}
                                 : c == 'A' ? std::pair{int{'A'}, int{'Z'}}
                                 : c == 'a' ? std::pair{int{'a'}, int{'z'}}
                                 : c == '0' ? std::pair{int{'0'}, int{'9'}}
                                            : std::pair{int{c}, int{c}};
        ranges.low[i] = static_cast<unsigned char>(low);
        ranges.span[i] = static_cast<unsigned char>(high - low);
    }
    return ranges;
}

constexpr CByteRanges<kUsualStartSize> kUsualRanges = MakeUsualRanges();

bool HasUsualStart(std::string_view text) noexcept {
    return text.size() >= kUsualStartSize && InByteRanges(text.data(), kUsualRanges);
}

// The connection number of a line with the usual start, which holds its six
// digits: all of them at once where the processor allows.
std::int32_t UsualNumber(std::string_view text) noexcept {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::int32_t>(digit_words::Join(
            scalar::Word(text.data() + kNumberAt) ^ digit_words::kZeros, kNumberDigits));
    else
        return static_cast<std::int32_t>(ReadDigits(text.substr(kNumberAt)).value);
}

// The questions of CLogLine, asked of a text where it stands.

std::optional<std::int32_t> ConnectionNumberOf(std::string_view text) noexcept {
    const auto* open = static_cast<const char*>(std::memchr(text.data(), '(', text.size()));
    if (!open)
        return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(open - text.data()) + 1;
    // The server writes six digits and then another byte; otherwise what atol
    // reads of at most six characters, where no overflow is possible.
    const std::string_view rest = From(text, start);
    if (const CDigits digits = ReadDigits(rest); digits.count == kNumberDigits)
        return static_cast<std::int32_t>(digits.value);
    return AtoI(rest.substr(0, kNumberDigits));
}

std::string_view LocalAddressOf(std::string_view text) noexcept {
    const std::size_t phrase = Find(text, kLocalAddress);
    if (phrase == npos)
        return {};
    const std::string_view rest = From(text, phrase + kLocalAddress.size() + 1);
    const std::size_t close = rest.find(')');
    if (close == npos)
        return {};
    return rest.substr(0, close);
}

CSentFile SentFileOf(std::string_view text, std::size_t phrase) noexcept {
    if (phrase == npos)
        return {};
    return SentFileAt(text, phrase, Find(text, kSuccessfully));
}

double TransferSizeOf(std::string_view text) noexcept {
    return TransferSizeAt(text, Find(text, kSuccessfully));
}

// The facts of a line of the usual layout whose phrase follows its start at
// once, as the questions would give them, into `facts`; false, with `facts`
// untouched, for any other line.
ORVELLE_INLINE bool DecodeUsualLine(std::string_view text, CLineFacts& facts) noexcept {
    if (!HasUsualStart(text))
        return false;
    constexpr std::size_t at = kUsualStartSize;
    switch (text[1]) {
    case '3': {
        if (!HasAt(text, at, kSentFile))
            return false;
        // "Sent file" holds no "successfully": that starts after it.
        const std::size_t success = FindFrom(text, at + kSentFile.size(), kSuccessfully);
        constexpr std::size_t name = at + kSentFile.size() + 1;
        facts.kind = LineKind::Sent;
        if (const auto kilobytes = UsualTransferSize(text, success); kilobytes && success > name) {
            // "successfully (" follows the name and its blank.
            facts.name = Left(text.substr(name), static_cast<std::ptrdiff_t>(success - name) - 1);
            facts.kilobytes = *kilobytes;
        } else {
            facts.name = SentFileNameAt(text, at, success);
            facts.kilobytes = TransferSizeAt(text, success);
        }
        break;
    }
    case '4':
        if (!HasAt(text, at, kReceivedFile))
            return false;
        if (const std::size_t success = FindFrom(text, at + kReceivedFile.size(), kSuccessfully);
            const auto kilobytes = UsualTransferSize(text, success))
            facts.kilobytes = *kilobytes;
        else
            facts.kilobytes = TransferSizeAt(text, success);
        facts.kind = LineKind::Received;
        break;
    default:
        if (HasAt(text, at, kConnected)) {
            // The line's first "(Local address" is the phrase's.
            const std::string_view rest = From(text, at + kConnected.size() + 1);
            const std::size_t close = rest.find(')');
            if (close == npos || close == 0)
                return false;
            facts.kind = LineKind::Connection;
            facts.address = rest.substr(0, close);
        } else if (HasAt(text, at, kClosingConnection) &&
                   FindFrom(text, at + kClosingConnection.size(), kLocalAddress) == npos) {
            // "(Local address" cannot start within the phrase: without one
            // after it, the line has no local address.
            facts.kind = LineKind::Closing;
        } else {
            return false;
        }
        break;
    }
    facts.number = UsualNumber(text);
    return true;
}

} // namespace

bool HasServerLayout(std::string_view text) noexcept {
    return HasUsualStart(text);
}

namespace {

// The facts of a line of any layout, question by question.
ORVELLE_NOINLINE CLineFacts DecodeByQuestions(std::string_view text) noexcept {
    CLineFacts facts;
    const std::string_view tag = Left(text, kTagSize);
    if (tag == "[5]") {
        facts.address = LocalAddressOf(text);
        if (!facts.address.empty())
            facts.kind = LineKind::Connection;
        else if (Contains(text, kClosingConnection))
            facts.kind = LineKind::Closing;
    } else if (tag == "[3]") {
        if (const std::size_t phrase = Find(text, kSentFile); phrase != npos) {
            const CSentFile sent = SentFileOf(text, phrase);
            facts.kind = LineKind::Sent;
            facts.name = sent.name;
            facts.kilobytes = sent.kilobytes;
        }
    } else if (tag == "[4]" && Contains(text, kReceivedFile)) {
        facts.kind = LineKind::Received;
        facts.kilobytes = TransferSizeOf(text);
    }
    if (facts.kind != LineKind::Other)
        facts.number = ConnectionNumberOf(text);
    return facts;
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
    return Left(m_text, kTagSize);
}

std::optional<std::int32_t> CLogLine::GetConnectionNumber() const noexcept {
    return ConnectionNumberOf(m_text);
}

std::string_view CLogLine::GetLocalAddress() const noexcept {
    return LocalAddressOf(m_text);
}

bool CLogLine::IsClosingConnection() const noexcept {
    return Contains(m_text, kClosingConnection);
}

bool CLogLine::IsSentFile() const noexcept {
    return Contains(m_text, kSentFile);
}

bool CLogLine::IsReceivedFile() const noexcept {
    return Contains(m_text, kReceivedFile);
}

double CLogLine::GetTransferSize() const noexcept {
    return TransferSizeOf(m_text);
}

LoginKind CLogLine::GetLoginKind() const noexcept {
    return orvelle::GetLoginKind(m_text);
}

ORVELLE_FLATTEN LoginKind GetLoginKind(std::string_view text) noexcept {
    if (FindFrom(text, 0, kAnonymous) != npos || FindFrom(text, 0, kIp) != npos)
        return LoginKind::Anonymous;
    if (FindFrom(text, 0, kClosing) != npos)
        return LoginKind::Closing;
    return LoginKind::User;
}

std::string_view CLogLine::GetSentFileName() const noexcept {
    const std::size_t phrase = Find(m_text, kSentFile);
    if (phrase == npos)
        return {};
    const std::string_view rest = From(m_text, phrase + kSentFile.size() + 1);
    const std::size_t success = Find(rest, kSuccessfullyOpen);
    if (success == npos)
        return {};
    return Left(rest, static_cast<std::ptrdiff_t>(success) - 1);
}

std::size_t CLogLine::FindSentFile() const noexcept {
    return Find(m_text, kSentFile);
}

CSentFile CLogLine::GetSentFile(std::size_t phrase) const noexcept {
    return SentFileOf(m_text, phrase);
}

CLineFacts CLogLine::Decode() const noexcept {
    return DecodeLine(m_text);
}

ORVELLE_FLATTEN CLineFacts DecodeLine(std::string_view text) noexcept {
    // One object is the result on every path, so that it is built where the
    // caller wants it and never copied.
    CLineFacts facts;
    if (HasFactsTag(text) && !DecodeUsualLine(text, facts))
        facts = DecodeByQuestions(text);
    return facts;
}

int CLogLine::GetMonth() const noexcept {
    const auto field = DateField(m_text, kMonthOffset, kMonthShorten);
    return field ? MonthNumber(*field) : 0;
}

int CLogLine::GetDay() const noexcept {
    const auto field = DateField(m_text, kDayOffset, kDayShorten);
    return field ? AtoI(*field) : 0;
}

int CLogLine::GetYear() const noexcept {
    const auto field = DateField(m_text, kYearOffset, kYearShorten);
    return field ? YearNumber(*field) : 0;
}

std::optional<std::string_view> CLogLine::GetDateText() const noexcept {
    return orvelle::GetDateText(m_text);
}

std::optional<std::string_view> GetDateText(std::string_view text) noexcept {
    // The anchor is the tag's bracket on every line the server writes.
    const bool tagged =
        text.size() >= 4 && text[2] == ']' && text[3] == ' ' && text[0] != ']' && text[1] != ']';
    const std::size_t anchor = tagged ? 2 : Find(text, kDateAnchor);
    if (anchor == npos)
        return std::nullopt;
    // The day's field starts first; when no blank stands before the year's
    // start, all three fields end at the same blank.
    const std::string_view dayRest = From(text, anchor + kDayOffset);
    const std::size_t blank = dayRest.find(' ');
    if (blank == npos || blank < 5)
        return std::nullopt;
    return dayRest.substr(0, blank);
}

void CLogLine::GetDate(int& day, int& month, int& year) const noexcept {
    orvelle::GetDate(m_text, day, month, year);
}

void GetDate(std::string_view text, int& day, int& month, int& year) noexcept {
    const auto fields = GetDateText(text);
    if (!fields) {
        const auto dayField = DateField(text, kDayOffset, kDayShorten);
        const auto monthField = DateField(text, kMonthOffset, kMonthShorten);
        const auto yearField = DateField(text, kYearOffset, kYearShorten);
        day = dayField ? AtoI(*dayField) : 0;
        month = monthField ? MonthNumber(*monthField) : 0;
        year = yearField ? YearNumber(*yearField) : 0;
        return;
    }
    const std::size_t blank = fields->size();
    day = DateNumber(fields->substr(0, blank - 5));
    month = MonthNumber(fields->substr(2, blank - 4));
    year = YearNumber(fields->substr(5));
}

} // namespace orvelle
