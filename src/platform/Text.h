// Byte-string helpers shared by the decoder, the date fields and the report.
// Everything here is locale-independent: digits, blanks and the decimal point
// are those of the "C" locale whatever the process locale says.
#pragma once

#include "platform/Kernels.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

// Inlines every call a function makes, for the few functions that every
// line goes through.
#if defined(__GNUC__)
#define ORVELLE_FLATTEN __attribute__((flatten))
#else
#define ORVELLE_FLATTEN
#endif

namespace orvelle {

inline bool Contains(std::string_view text, std::string_view phrase) noexcept {
    return Find(text, phrase) != npos;
}

// The text from position `k` (empty when k lies beyond the end).
inline std::string_view From(std::string_view text, std::size_t k) noexcept {
    return k < text.size() ? text.substr(k) : std::string_view{};
}

// The first `n` characters (empty for n <= 0, the whole text when n exceeds it).
inline std::string_view Left(std::string_view text, std::ptrdiff_t n) noexcept {
    if (n <= 0)
        return {};
    return text.substr(0, static_cast<std::size_t>(n));
}

// The C locale's isspace: blank, \t, \n, \v, \f, \r.
constexpr bool IsSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Where the number of atoi, atol or atof starts: after leading white space
// and one optional sign; and whether that sign is '-'.
struct CNumberStart {
    std::size_t at = 0;
    bool negative = false;
};

constexpr CNumberStart SkipSpaceAndSign(std::string_view text) noexcept {
    CNumberStart start;
    while (start.at < text.size() && IsSpace(text[start.at]))
        ++start.at;
    if (start.at < text.size() && (text[start.at] == '+' || text[start.at] == '-'))
        start.negative = text[start.at++] == '-';
    return start;
}

// atoi/atol: leading white space, one optional sign, decimal digits up to the
// first other character; 0 without digits. Out-of-range values saturate.
template <class Int> Int ReadInteger(std::string_view text) noexcept {
    using Unsigned = std::make_unsigned_t<Int>;
    auto [i, negative] = SkipSpaceAndSign(text);
    // The magnitude saturates at the limit of the sign's side.
    const Unsigned limit = negative ? Unsigned(std::numeric_limits<Int>::max()) + 1
                                    : Unsigned(std::numeric_limits<Int>::max());
    const Unsigned cutoff = limit / 10;
    const unsigned cutDigit = static_cast<unsigned>(limit % 10);
    Unsigned value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const auto digit = static_cast<unsigned>(text[i] - '0');
        if (value > cutoff || (value == cutoff && digit > cutDigit)) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (!negative)
        return static_cast<Int>(value);
    return value == limit ? std::numeric_limits<Int>::min() : -static_cast<Int>(value);
}

inline int AtoI(std::string_view text) noexcept {
    return ReadInteger<int>(text);
}

// atof restricted to decimal numbers: white space, sign, digits, fraction,
// exponent. Anything that is not a finite decimal number reads as 0.0.
double AtoF(std::string_view text) noexcept;

// The text itself when it is valid UTF-8, otherwise its bytes read as Latin-1.
std::string ToUtf8(std::string_view text);

// Appends a CSV field (RFC 4180) of text: as UTF-8 (ToUtf8), quoted when it
// holds a comma, a quote or a line end. A spreadsheet would run a cell that
// begins with "=", "+", "-", "@", a tab or a CR as a formula: such a field
// gets a leading apostrophe, which makes the cell text.
void AppendCsvText(std::string& out, std::string_view text);

// Appends the shortest decimal form that reads back as `value`.
void AppendShortest(std::string& out, double value);
// Appends "%u" of `value`.
void AppendUnsigned(std::string& out, std::uint64_t value);
// Appends "%d" of `value`.
void AppendSigned(std::string& out, std::int64_t value);
// Appends "%.2f" of `value` (fixed point, two decimals, no padding).
void AppendFixed2(std::string& out, double value);

// An ASCII capital as its small letter; any other byte as it is.
constexpr char LowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace orvelle
