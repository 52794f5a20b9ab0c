// Byte-string helpers shared by the decoder, the date fields and the report.
// Everything here is locale-independent: digits, blanks and the decimal point
// are those of the "C" locale whatever the process locale says.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// Position of the first CR or LF byte among `count` bytes, or `count`. Reads
// up to 31 bytes beyond them, which must be readable.
inline std::size_t FindLineEndPadded(const char* bytes, std::size_t count) noexcept {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto ends = [&](std::size_t at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    };
    // 32 bytes a round: a line of the log takes two or three.
    for (std::size_t i = 0; i < count; i += 32) {
        if (const unsigned mask = ends(i) | ends(i + 16) << 16; mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            return at < count ? at : count;
        }
    }
    return count;
#else
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return i;
    return count;
#endif
}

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

// Appends the shortest decimal form that reads back as `value`.
void AppendShortest(std::string& out, double value);
// Appends "%u" of `value`.
void AppendUnsigned(std::string& out, std::uint64_t value);
// Appends "%d" of `value`.
void AppendSigned(std::string& out, std::int64_t value);
// Appends "%.2f" of `value` (fixed point, two decimals, no padding).
void AppendFixed2(std::string& out, double value);

} // namespace orvelle
