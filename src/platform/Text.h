// Byte-string helpers shared by the decoder, the date fields and the report.
// Everything here is locale-independent: digits, blanks and the decimal point
// are those of the "C" locale whatever the process locale says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Inlines every call a function makes, for the few functions that every
// line goes through.
#if defined(__GNUC__)
#define ORVELLE_FLATTEN __attribute__((flatten))
#else
#define ORVELLE_FLATTEN
#endif

namespace orvelle {

constexpr std::size_t npos = std::string_view::npos;

// Position of the first occurrence of `phrase` in `text`, or npos.
std::size_t Find(std::string_view text, std::string_view phrase) noexcept;

// Sets bit i % 64 of bits[i / 64] when bytes[i] is a CR or an LF, for the
// `count` bytes, and clears the other bits of those words. Reads up to 63
// bytes beyond them, which must be readable.
void MarkLineEnds(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept;

// Whether the `n` bytes at `a` and `b` are equal: eight at a time, the last
// eight overlapping the ones before, without a call for short texts.
inline bool SameText(const char* a, const char* b, std::size_t n) noexcept {
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    const auto word = [](const char* at) {
        std::uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (word(a + i) != word(b + i))
            return false;
    return word(a + n - 8) == word(b + n - 8);
}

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

// atoi/atol: leading white space, one optional sign, decimal digits up to the
// first other character; 0 without digits. Out-of-range values saturate.
int AtoI(std::string_view text) noexcept;
long AtoL(std::string_view text) noexcept;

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

} // namespace orvelle
