#include "logline/LogLine.h"

#include "platform/Text.h"

#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORVELLE_SSE2 1
#endif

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

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether the `n` bytes at `a` and `b` are equal, for a small `n` known when
// compiling: a word or two overlapping words each, without a call.
template <std::size_t n> bool SameSmall(const char* a, const char* b) noexcept {
    static_assert(n <= 32);
    const auto equal = [&]<class Word>(Word, std::size_t at) {
        Word x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if constexpr (n > 16)
        return SameSmall<16>(a, b) && SameSmall<n - 16>(a + 16, b + 16);
    else if constexpr (n >= 8)
        return equal(std::uint64_t{}, 0) && equal(std::uint64_t{}, n - 8);
    else if constexpr (n >= 4)
        return equal(std::uint32_t{}, 0) && equal(std::uint32_t{}, n - 4);
    else if constexpr (n >= 2)
        return equal(std::uint16_t{}, 0) && equal(std::uint16_t{}, n - 2);
    else if constexpr (n == 1)
        return *a == *b;
    else
        return true;
}

// Whether `literal` (without its NUL) stands in `text` at `at`.
template <std::size_t N>
bool HasAt(std::string_view text, std::size_t at, const char (&literal)[N]) noexcept {
    constexpr std::size_t n = N - 1;
    return at <= text.size() && text.size() - at >= n && SameSmall<n>(text.data() + at, literal);
}

// The first occurrence of `phrase` from position `from` on, or npos.
std::size_t FindFrom(std::string_view text, std::size_t from, std::string_view phrase) noexcept {
    const std::size_t at = Find(From(text, from), phrase);
    return at == npos ? npos : from + at;
}

// FindFrom for a phrase known when compiling, without a call: the lines
// searched this way are short.
template <std::size_t N>
std::size_t FindLiteralFrom(std::string_view text, std::size_t from,
                            const char (&phrase)[N]) noexcept {
    constexpr std::size_t n = N - 1;
    static_assert(n >= 2);
#ifdef ORVELLE_SSE2
    if (from > text.size() || text.size() - from < n + 15)
        return FindFrom(text, from, {phrase, n});
    // Candidates hold the phrase's first and last byte; 16 positions at a time.
    const char* data = text.data();
    const std::size_t last = text.size() - n; // the last possible start
    const __m128i first = _mm_set1_epi8(phrase[0]);
    const __m128i final = _mm_set1_epi8(phrase[n - 1]);
    const auto candidates = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
    };
    const auto confirm = [&](std::size_t at, unsigned mask) {
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (SameSmall<n - 2>(data + candidate + 1, phrase + 1))
                return candidate;
        }
        return npos;
    };
    std::size_t i = from;
    for (; i + 15 <= last; i += 16)
        if (const std::size_t hit = confirm(i, candidates(i)); hit != npos)
            return hit;
    if (i > last)
        return npos;
    // The last positions, in a block that overlaps the one before.
    const std::size_t at = last - 15;
    return confirm(at, candidates(at) & (0xFFFFu << (i - at)));
#else
    return FindFrom(text, from, {phrase, n});
#endif
}

// The digits at `at` when one to seven of them stand there followed by
// another byte: their value, and the position of that byte. Eight bytes are
// read and converted at once.
struct CDigits {
    std::uint32_t value = 0;
    std::size_t end = 0; // 0: not read this way
};

CDigits ReadShortNumber(std::string_view text, std::size_t at) noexcept {
    if constexpr (std::endian::native != std::endian::little)
        return {};
    if (at > text.size() || text.size() - at < 8)
        return {};
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + at, 8);
    // Digits become 0 to 9; any other byte has a high nibble or exceeds 9.
    const std::uint64_t values = bytes ^ 0x3030303030303030ull;
    const std::uint64_t others =
        (values | (values + 0x0606060606060606ull)) & 0xF0F0F0F0F0F0F0F0ull;
    if (others == 0)
        return {};
    const auto count = static_cast<std::size_t>(std::countr_zero(others)) / 8;
    if (count == 0)
        return {};
    // The digits alone, the first in front, then pairs, fours and eights.
    std::uint64_t v = values << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
    return {static_cast<std::uint32_t>(v), at + count};
}

// The size after the first "successfully", found at `success`.
double TransferSizeAt(std::string_view text, std::size_t success) noexcept {
    if (success == npos)
        return 0.0;
    // The server writes "successfully (N sec - M bytes)": no "sec -" can
    // start before the blank after N, so the count follows at once.
    std::size_t count = npos;
    if (HasAt(text, success + 12, " (")) {
        std::size_t i = success + 14;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        if (HasAt(text, i, " sec - "))
            count = i + 7;
    }
    if (count == npos) {
        const std::size_t seconds = Find(From(text, success), "sec -");
        if (seconds == npos)
            return 0.0;
        count = success + seconds + 6;
    }
    if (const CDigits digits = ReadShortNumber(text, count); digits.end && text[digits.end] == ' ')
        return static_cast<double>(digits.value) * (1.0 / 1024.0);
    // Up to fifteen digits make an integer that a double holds exactly.
    std::size_t end = count;
    std::uint64_t bytes = 0;
    while (end < text.size() && IsDigit(text[end]))
        bytes = bytes * 10 + static_cast<unsigned>(text[end++] - '0');
    if (end < text.size() && text[end] == ' ' && end > count && end - count <= 15)
        return static_cast<double>(bytes) * (1.0 / 1024.0);
    const std::string_view field = From(text, count);
    const std::size_t blank = field.find(' ');
    if (blank == npos)
        return 0.0;
    return AtoF(field.substr(0, blank)) * (1.0 / 1024.0);
}

// The name and size of a line whose first "Sent file" stands at `phrase` and
// first "successfully" at `success`.
CSentFile SentFileAt(std::string_view text, std::size_t phrase, std::size_t success) noexcept {
    CSentFile sent{true, TransferSizeAt(text, success), {}};
    // When the line's first "successfully" stands in the name's part and is
    // followed by " (", it is also the first "successfully (" there.
    const std::string_view rest = From(text, phrase + 10);
    std::size_t end;
    if (success != npos && success >= phrase + 10 && HasAt(text, success + 12, " ("))
        end = success - (phrase + 10);
    else
        end = Find(rest, "successfully (");
    if (end != npos)
        sent.name = Left(rest, static_cast<std::ptrdiff_t>(end) - 1);
    return sent;
}

// The start of a line as the server writes it, "[3] Tue 08Jul97 10:16:02
// (000017) ", byte by byte: '?' any byte, 'A' an upper-case letter, 'a' a
// lower-case one, '0' a digit, everything else itself. Such a start holds
// none of the phrases that decoding looks for and no "(" but the one before
// the connection number, so every phrase is first found in the text after
// it.
constexpr char kUsualStart[] = "[?] Aaa 00Aaa00 00:00:00 (000000) ";
constexpr std::size_t kUsualStartSize = sizeof kUsualStart - 1;
constexpr std::size_t kNumberAt = 26;

struct ByteRanges {
    unsigned char low[kUsualStartSize];
    unsigned char span[kUsualStartSize]; // the highest byte allowed less the lowest
};

constexpr ByteRanges MakeUsualRanges() noexcept {
    ByteRanges ranges{};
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

constexpr ByteRanges kUsualRanges = MakeUsualRanges();

bool HasUsualStart(std::string_view text) noexcept {
    if (text.size() < kUsualStartSize)
        return false;
#ifdef ORVELLE_SSE2
    // Each byte within its range, 16 at a time in three overlapping blocks:
    // a byte less its lowest exceeds the span, as an unsigned byte, exactly
    // when it lies outside, and then the saturated difference is not zero.
    static_assert(kUsualStartSize > 32 && kUsualStartSize <= 48);
    const auto load = [](const void* at) {
        return _mm_loadu_si128(static_cast<const __m128i*>(at));
    };
    const auto outside = [&](std::size_t at) {
        const __m128i offset = _mm_sub_epi8(load(text.data() + at), load(kUsualRanges.low + at));
        return _mm_subs_epu8(offset, load(kUsualRanges.span + at));
    };
    constexpr std::size_t last = kUsualStartSize - 16;
    const __m128i any = _mm_or_si128(_mm_or_si128(outside(0), outside(16)), outside(last));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    for (std::size_t i = 0; i < kUsualStartSize; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < kUsualRanges.low[i] || byte - kUsualRanges.low[i] > kUsualRanges.span[i])
            return false;
    }
    return true;
#endif
}

// The facts of a line of any layout, question by question, asked of a copy
// of `text`; the texts of the facts are then those of `text` itself.
CLineFacts DecodeByQuestions(std::string_view text) noexcept {
    const CLogLine line(text);
    const auto inText = [&](std::string_view part) {
        return part.empty()
                   ? std::string_view()
                   : text.substr(static_cast<std::size_t>(part.data() - line.m_text.data()),
                                 part.size());
    };
    CLineFacts facts;
    const std::string_view tag = line.GetTag();
    if (tag == "[5]") {
        facts.address = line.GetLocalAddress();
        if (!facts.address.empty())
            facts.kind = LineKind::Connection;
        else if (line.IsClosingConnection())
            facts.kind = LineKind::Closing;
    } else if (tag == "[3]") {
        if (const std::size_t phrase = line.FindSentFile(); phrase != npos) {
            const CSentFile sent = line.GetSentFile(phrase);
            facts.kind = LineKind::Sent;
            facts.name = sent.name;
            facts.kilobytes = sent.kilobytes;
        }
    } else if (tag == "[4]" && line.IsReceivedFile()) {
        facts.kind = LineKind::Received;
        facts.kilobytes = line.GetTransferSize();
    }
    if (facts.kind != LineKind::Other)
        facts.number = line.GetConnectionNumber();
    facts.address = inText(facts.address);
    facts.name = inText(facts.name);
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
    return orvelle::GetLoginKind(m_text);
}

LoginKind GetLoginKind(std::string_view text) noexcept {
    if (FindLiteralFrom(text, 0, "ANONYMOUS") != npos || FindLiteralFrom(text, 0, "IP") != npos)
        return LoginKind::Anonymous;
    if (FindLiteralFrom(text, 0, "Closing") != npos)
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
    return SentFileAt(m_text, phrase, Find(m_text, "successfully"));
}

CLineFacts CLogLine::Decode() const noexcept {
    return DecodeLine(m_text);
}

ORVELLE_FLATTEN CLineFacts DecodeLine(std::string_view text) noexcept {
    if (!HasFactsTag(text))
        return {};
    if (!HasUsualStart(text))
        return DecodeByQuestions(text);

    std::int32_t number = 0;
    for (std::size_t i = kNumberAt; i < kNumberAt + 6; ++i)
        number = number * 10 + (text[i] - '0');
    const std::string_view body = text.substr(kUsualStartSize);
    const std::size_t at = kUsualStartSize;
    CLineFacts facts;
    facts.number = number;
    switch (text[1]) {
    case '3':
        if (HasAt(text, at, "Sent file")) {
            // "Sent file" holds no "successfully": that starts after it.
            const CSentFile sent =
                SentFileAt(text, at, FindLiteralFrom(text, at + 9, "successfully"));
            facts.kind = LineKind::Sent;
            facts.name = sent.name;
            facts.kilobytes = sent.kilobytes;
            return facts;
        }
        break;
    case '4':
        if (HasAt(text, at, "Received file")) {
            facts.kind = LineKind::Received;
            facts.kilobytes = TransferSizeAt(text, FindLiteralFrom(text, at + 13, "successfully"));
            return facts;
        }
        break;
    default:
        if (HasAt(text, at, "connected (Local address")) {
            constexpr std::size_t phrase = sizeof "connected (Local address" - 1;
            const std::string_view rest = From(body, phrase + 1);
            const std::size_t close = rest.find(')');
            if (close != npos && close > 0) {
                facts.kind = LineKind::Connection;
                facts.address = rest.substr(0, close);
                return facts;
            }
        } else if (HasAt(text, at, "Closing connection") &&
                   body.find('(', sizeof "Closing connection" - 1) == npos) {
            // Without a "(" after the phrase the line has no local address.
            facts.kind = LineKind::Closing;
            return facts;
        }
        break;
    }
    return DecodeByQuestions(text);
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
    return orvelle::GetDateText(m_text);
}

std::optional<std::string_view> GetDateText(std::string_view text) noexcept {
    // The anchor is the tag's bracket on every line the server writes.
    const bool tagged =
        text.size() >= 4 && text[2] == ']' && text[3] == ' ' && text[0] != ']' && text[1] != ']';
    const std::size_t anchor = tagged ? 2 : Find(text, "] ");
    if (anchor == npos)
        return std::nullopt;
    // The day's field starts first; when no blank stands before the year's
    // start, all three fields end at the same blank.
    const std::string_view dayRest = From(text, anchor + 6);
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
        const auto dayField = DateField(text, 6, 5);
        const auto monthField = DateField(text, 8, 2);
        const auto yearField = DateField(text, 11, 0);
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
