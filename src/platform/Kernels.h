// The byte-level kernels under the reading and the decoding of the log: phrase
// search, byte comparison, line-end marking, the check of a line's start
// against byte ranges, and the reading of decimal digits.
//
// Each kernel has a plain C++ form, compiled everywhere, and on x86 an SSE2
// and an AVX2 form of 16 and 32 bytes at a time, written once for both
// widths in KernelsVector.inl. The kernel level chooses among them: the best
// one the processor runs, unless a test or a benchmark sets another. Building
// with ORVELLE_VECTOR_KERNELS=OFF leaves the plain forms alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if !defined(ORVELLE_NO_VECTOR_KERNELS) && defined(__GNUC__) && defined(__SSE2__) &&               \
    (defined(__x86_64__) || defined(__i386__))
#define ORVELLE_VECTOR_KERNELS 1
#include <immintrin.h>
#endif

// Inlined wherever called: the kernels' small steps, which every line and
// every block of its search goes through.
#if defined(__GNUC__)
#define ORVELLE_INLINE inline __attribute__((always_inline))
#else
#define ORVELLE_INLINE inline
#endif

// Kept out of line: the rare paths of functions that every line goes through.
#if defined(__GNUC__)
#define ORVELLE_NOINLINE __attribute__((noinline))
#else
#define ORVELLE_NOINLINE
#endif

// The plain forms where vector forms exist: out of line, so that callers
// that inline the vector forms stay small.
#if defined(ORVELLE_VECTOR_KERNELS)
#define ORVELLE_PLAIN_FORM inline __attribute__((noinline))
#else
#define ORVELLE_PLAIN_FORM ORVELLE_INLINE
#endif

namespace orvelle {

constexpr std::size_t npos = std::string_view::npos;

enum class KernelLevel : std::uint8_t { Scalar, Sse2, Avx2 };

// The best level this build and processor run.
KernelLevel GetBestKernelLevel() noexcept;

namespace kernel_detail {
// Read by every kernel call; written only by SetKernelLevel.
extern KernelLevel g_level;
} // namespace kernel_detail

inline KernelLevel GetKernelLevel() noexcept {
    return kernel_detail::g_level;
}

// For tests and benchmarks: the kernels run at `level` (at most the best one)
// from now on. Not while other threads use them.
void SetKernelLevel(KernelLevel level) noexcept;

// The plain forms, and the models of the vector ones.
namespace scalar {

ORVELLE_INLINE std::uint64_t Word(const char* at) noexcept {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Whether the `n` bytes at `a` and `b` are equal: eight at a time, the last
// eight overlapping the ones before; short texts in two overlapping halves.
// With `n` known when compiling, this folds to a few loads.
ORVELLE_INLINE bool SameBytes(const char* a, const char* b, std::size_t n) noexcept {
    const auto same = [&]<class Part>(Part, std::size_t at) {
        Part x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (Word(a + i) != Word(b + i))
                return false;
        return Word(a + n - 8) == Word(b + n - 8);
    }
    if (n >= 4)
        return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
    if (n >= 2)
        return same(std::uint16_t{}, 0) && same(std::uint16_t{}, n - 2);
    return n == 0 || *a == *b;
}

// The first position from `i` to `last` where the `n` bytes at `phrase`
// stand, or npos; n >= 2.
ORVELLE_PLAIN_FORM std::size_t FindPhrase(const char* data, std::size_t i, std::size_t last,
                                          const char* phrase, std::size_t n) noexcept {
    for (; i <= last; ++i)
        if (data[i] == phrase[0] && data[i + n - 1] == phrase[n - 1] &&
            SameBytes(data + i + 1, phrase + 1, n - 2))
            return i;
    return npos;
}

// MarkLineEnds below, byte by byte, without reading beyond the `count` bytes.
inline void MarkLineEnds(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept {
    for (std::size_t word = 0; word * 64 < count; ++word) {
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < 64 && word * 64 + i < count; ++i) {
            const char c = bytes[word * 64 + i];
            mask |= std::uint64_t{c == '\r' || c == '\n'} << i;
        }
        bits[word] = mask;
    }
}

// Whether each of the `n` bytes lies within its range (InByteRanges below):
// a byte less its lowest exceeds the span, as an unsigned byte, exactly when
// it lies outside.
ORVELLE_PLAIN_FORM bool InRanges(const char* bytes, const unsigned char* low,
                                 const unsigned char* span, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(static_cast<unsigned char>(bytes[i]) - low[i]) > span[i])
            return false;
    return true;
}

} // namespace scalar

#ifdef ORVELLE_VECTOR_KERNELS

// The operations of one vector width for KernelsVector.inl: the intrinsics
// of B bits, whose names start with P.
#define ORVELLE_VECTOR_OPERATIONS(Name, P, B)                                                      \
    struct Name {                                                                                  \
        using Vec = __m##B##i;                                                                     \
        static constexpr std::size_t kWidth = B / 8;                                               \
        static constexpr std::uint32_t kLanes = 0xFFFFFFFFu >> (32 - kWidth);                      \
        static Vec Load(const void* at) noexcept {                                                 \
            return P##_loadu_si##B(static_cast<const Vec*>(at));                                   \
        }                                                                                          \
        static Vec Splat(char c) noexcept { return P##_set1_epi8(c); }                             \
        static Vec Zero() noexcept { return P##_setzero_si##B(); }                                 \
        static Vec Equal(Vec a, Vec b) noexcept { return P##_cmpeq_epi8(a, b); }                   \
        static Vec And(Vec a, Vec b) noexcept { return P##_and_si##B(a, b); }                      \
        static Vec Or(Vec a, Vec b) noexcept { return P##_or_si##B(a, b); }                        \
        /* Per byte: a - b, and max(a - b, 0) as unsigned bytes. */                                \
        static Vec Sub(Vec a, Vec b) noexcept { return P##_sub_epi8(a, b); }                       \
        static Vec SubSaturated(Vec a, Vec b) noexcept { return P##_subs_epu8(a, b); }             \
        static std::uint32_t Mask(Vec v) noexcept {                                                \
            return static_cast<std::uint32_t>(P##_movemask_epi8(v));                               \
        }                                                                                          \
    }

ORVELLE_VECTOR_OPERATIONS(CSse2, _mm, 128);

namespace sse2 {
using V = CSse2;
#include "platform/KernelsVector.inl"
} // namespace sse2

// The AVX2 forms carry the processor's target of their own: they are called,
// never inlined, from code built for SSE2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

ORVELLE_VECTOR_OPERATIONS(CAvx2, _mm256, 256);

namespace avx2 {
using V = CAvx2;
#include "platform/KernelsVector.inl"
} // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef ORVELLE_VECTOR_OPERATIONS

// The AVX2 forms are called out of line, which costs more than it saves on
// less than this many bytes: shorter spans take the SSE2 form, inlined.
constexpr std::size_t kAvx2Span = 2 * CAvx2::kWidth;

#endif // ORVELLE_VECTOR_KERNELS

// Whether the `n` bytes at `a` and `b` are equal.
ORVELLE_INLINE bool SameText(const char* a, const char* b, std::size_t n) noexcept {
#ifdef ORVELLE_VECTOR_KERNELS
    if (n >= CSse2::kWidth && GetKernelLevel() != KernelLevel::Scalar)
        return n >= kAvx2Span && GetKernelLevel() == KernelLevel::Avx2 ? avx2::SameBytes(a, b, n)
                                                                       : sse2::SameBytes(a, b, n);
#endif
    return scalar::SameBytes(a, b, n);
}

// The first occurrence of `phrase` in `text` from position `from` on, or
// npos; the phrase has two bytes or more. Inlined where the phrase is known
// when compiling, its length and bytes become constants.
ORVELLE_INLINE std::size_t FindFrom(std::string_view text, std::size_t from,
                                    std::string_view phrase) noexcept {
    const std::size_t n = phrase.size();
    if (from > text.size() || text.size() - from < n)
        return npos;
    const char* data = text.data();
    const std::size_t last = text.size() - n; // the last possible start
#ifdef ORVELLE_VECTOR_KERNELS
    // The SSE2 form reads a whole block from the last start on, which may
    // begin before `from`, never before the text. Inlined, this takes no AVX2
    // form: that would be a call, and the lines searched are short.
    if (last >= CSse2::kWidth - 1 && GetKernelLevel() != KernelLevel::Scalar)
        return sse2::FindPhrase(data, from, last, phrase.data(), n);
#endif
    return scalar::FindPhrase(data, from, last, phrase.data(), n);
}

// Position of the first occurrence of `phrase` in `text`, or npos: FindFrom,
// and the AVX2 form where the level has it.
std::size_t Find(std::string_view text, std::string_view phrase) noexcept;

// Sets bit i % 64 of bits[i / 64] when bytes[i] is a CR or an LF, for the
// `count` bytes, and clears the other bits of those words. Reads up to 63
// bytes beyond them, which must be readable.
void MarkLineEnds(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept;

// For each of N bytes the range it must lie in: from low[i] to low[i] + span[i].
template <std::size_t N> struct CByteRanges {
    unsigned char low[N];
    unsigned char span[N];
};

// Whether each of the N bytes at `bytes` lies within its range.
template <std::size_t N>
bool InByteRanges(const char* bytes, const CByteRanges<N>& ranges) noexcept {
#ifdef ORVELLE_VECTOR_KERNELS
    if constexpr (N >= kAvx2Span)
        if (GetKernelLevel() == KernelLevel::Avx2)
            return avx2::InRanges(bytes, ranges.low, ranges.span, N);
    if constexpr (N >= CSse2::kWidth)
        if (GetKernelLevel() != KernelLevel::Scalar)
            return sse2::InRanges(bytes, ranges.low, ranges.span, N);
#endif
    return scalar::InRanges(bytes, ranges.low, ranges.span, N);
}

// The decimal digits that `text` starts with, up to the first other byte:
// how many, and their value when they are at most 19.
struct CDigits {
    std::uint64_t value = 0;
    std::size_t count = 0;
};

// Eight bytes at a time, on little-endian processors: the bytes less '0' are
// the digits' values, the first in the lowest byte.
namespace digit_words {

constexpr std::uint64_t kZeros = 0x3030303030303030ull;

// How many of the eight bytes, less '0' each, are digits before the first
// that is none (0 to 8). A byte is a digit when it becomes 0 to 9: bytes above
// 9 get a high nibble, and a carry out of one only reaches the bytes after the
// first that is no digit.
ORVELLE_INLINE unsigned Leading(std::uint64_t values) noexcept {
    const std::uint64_t others =
        (values | (values + 0x0606060606060606ull)) & 0xF0F0F0F0F0F0F0F0ull;
    return static_cast<unsigned>(std::countr_zero(others)) / 8;
}

// The value of the first `count` (0 to 8) of the eight digits: they alone, the
// first in front, are joined in pairs, fours and eights.
ORVELLE_INLINE std::uint64_t Join(std::uint64_t values, unsigned count) noexcept {
    // No digit would shift by the whole width.
    std::uint64_t v = count == 0 ? 0 : values << (64 - 8 * count);
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    return (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
}

} // namespace digit_words

// Eight bytes at a time where eight can be read; the byte-by-byte loop reads
// the rest. Most runs of digits end within the first eight bytes.
ORVELLE_INLINE CDigits ReadDigits(std::string_view text) noexcept {
    std::uint64_t value = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (text.size() >= 8) {
            const std::uint64_t values = scalar::Word(text.data()) ^ digit_words::kZeros;
            const unsigned count = digit_words::Leading(values);
            value = digit_words::Join(values, count);
            if (count < 8)
                return {value, count};
            for (i = 8; text.size() - i >= 8; i += 8) {
                const std::uint64_t more = scalar::Word(text.data() + i) ^ digit_words::kZeros;
                const unsigned n = digit_words::Leading(more);
                static constexpr std::uint64_t kPowers[] = {
                    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
                value = value * kPowers[n] + digit_words::Join(more, n);
                if (n < 8)
                    return {value, i + n};
            }
        }
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return {value, i};
}

} // namespace orvelle
