#include "model/ReferenceDecoder.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace orvelle::model {

namespace {

constexpr std::size_t kNone = std::string::npos;

// The text from position k; empty when k lies beyond the end.
std::string FromPos(const std::string& text, std::size_t k) {
    return k < text.size() ? text.substr(k) : std::string();
}

// The first n characters; empty for n <= 0, the whole text when n exceeds it.
std::string First(const std::string& text, long long n) {
    return n <= 0 ? std::string() : text.substr(0, static_cast<std::size_t>(n));
}

// atoi and atol: the C library stops at the first byte that is no digit, and
// so at a NUL; values beyond the type's range saturate.
long long CInteger(const std::string& text, long long low, long long high) {
    return std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), low, high);
}

// atof of a decimal number: the longest prefix of white space, sign, digits,
// point, digits and exponent goes to strtod, so that hexadecimal forms, "inf"
// and "nan" are no numbers. A result that is not finite reads as 0.
double CDecimal(const std::string& text) {
    const auto digit = [&](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; digit(i); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; digit(i); ++i)
            ++digits;
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-'))
            ++k;
        if (digit(k)) {
            while (digit(k))
                ++k;
            i = k;
        }
    }
    const double value = std::strtod(text.substr(start, i - start).c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

bool Has(const std::string& text, const char* phrase) {
    return text.find(phrase) != kNone;
}

} // namespace

CReferenceLine ReferenceDecode(const std::string& text) {
    CReferenceLine e;
    e.tag = First(text, 3);

    if (const std::size_t open = text.find('('); open != kNone)
        e.number =
            static_cast<std::int32_t>(CInteger(text.substr(open + 1, 6), LONG_MIN, LONG_MAX));

    if (const std::size_t phrase = text.find("(Local address"); phrase != kNone) {
        const std::string rest = FromPos(text, phrase + 15);
        if (const std::size_t close = rest.find(')'); close != kNone)
            e.address = rest.substr(0, close);
    }

    e.closing = Has(text, "Closing connection");
    e.sent = Has(text, "Sent file");
    e.received = Has(text, "Received file");

    if (const std::size_t success = text.find("successfully"); success != kNone) {
        const std::string rest = FromPos(text, success);
        if (const std::size_t seconds = rest.find("sec -"); seconds != kNone) {
            const std::string count = FromPos(rest, seconds + 6);
            if (const std::size_t blank = count.find(' '); blank != kNone)
                e.kilobytes = CDecimal(count.substr(0, blank)) * (1.0 / 1024.0);
        }
    }

    if (Has(text, "IP") || Has(text, "ANONYMOUS"))
        e.kind = LoginKind::Anonymous;
    else if (Has(text, "Closing"))
        e.kind = LoginKind::Closing;
    else
        e.kind = LoginKind::User;

    if (const std::size_t phrase = text.find("Sent file"); phrase != kNone) {
        const std::string rest = FromPos(text, phrase + 10);
        if (const std::size_t success = rest.find("successfully ("); success != kNone)
            e.sentName = First(rest, static_cast<long long>(success) - 1);
    }

    if (const std::size_t anchor = text.find("] "); anchor != kNone) {
        // Each field runs from its offset after the anchor up to the first
        // blank, less the characters of the fields after it.
        const auto field = [&](std::size_t offset,
                               long long shorten) -> std::optional<std::string> {
            const std::string rest = FromPos(text, anchor + offset);
            const std::size_t blank = rest.find(' ');
            if (blank == kNone)
                return std::nullopt;
            return First(rest, static_cast<long long>(blank) - shorten);
        };
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        if (const auto month = field(8, 2))
            for (int m = 0; m < 12; ++m)
                if (*month == months[m])
                    e.month = m + 1;
        if (const auto day = field(6, 5))
            e.day = static_cast<int>(CInteger(*day, INT_MIN, INT_MAX));
        if (const auto year = field(11, 0)) {
            const long long v = CInteger(*year, INT_MIN, INT_MAX);
            // The century rule; beyond the largest int the year saturates.
            e.year = static_cast<int>(
                std::min<long long>((v >= 0 && v <= 69 ? 2000 : 1900) + v, INT_MAX));
        }
    }
    if (e.tag == "[5]")
        e.lineKind = !e.address.empty() ? LineKind::Connection
                     : e.closing        ? LineKind::Closing
                                        : LineKind::Other;
    else if (e.tag == "[3]" && e.sent)
        e.lineKind = LineKind::Sent;
    else if (e.tag == "[4]" && e.received)
        e.lineKind = LineKind::Received;
    return e;
}

bool SameKilobytes(double actual, double expected) {
    if (std::fabs(expected) < DBL_MIN && std::fabs(actual) < DBL_MIN)
        return true;
    return actual == expected;
}

} // namespace orvelle::model
