// The two searches every log line goes through: its line end, and the phrases
// that decoding looks for. On x86 they test 16 or, where the processor has
// AVX2, 32 positions at a time.
#include "platform/Text.h"

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ORVELLE_X86_SIMD 1
#endif

namespace orvelle {

namespace {

#ifndef ORVELLE_X86_SIMD
// Stops at `count` inside the last word, so unlike the vector forms it reads nothing beyond the
// bytes given.
void MarkLineEndsScalar(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept {
    for (std::size_t word = 0; word * 64 < count; ++word) {
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < 64 && word * 64 + i < count; ++i) {
            const char c = bytes[word * 64 + i];
            mask |= std::uint64_t{c == '\r' || c == '\n'} << i;
        }
        bits[word] = mask;
    }
}
#endif

// Candidates whose bit is set in `mask`, from position `at` on: the first
// that holds the whole phrase, or npos.
inline std::size_t Confirm(const char* data, std::size_t at, unsigned mask,
                           std::string_view phrase) noexcept {
    while (mask != 0) {
        // The lowest set bit is the earliest position, so the first candidate that passes is also
        // the leftmost match in the block.
        const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
        if (SameText(data + at + bit + 1, phrase.data() + 1, phrase.size() - 1))
            return at + bit;
        // Clears the lowest set bit, the candidate just refused: 1010 in binary becomes 1000, and
        // the loop ends when none is left.
        mask &= mask - 1;
    }
    return npos;
}

// Needs a phrase of at least one byte, as it reads the front. With exactly one, the comparison
// covers no bytes and the first byte decides.
std::size_t FindScalar(const char* data, std::size_t i, std::size_t last,
                       std::string_view phrase) noexcept {
    for (; i <= last; ++i)
        if (data[i] == phrase.front() &&
            SameText(data + i + 1, phrase.data() + 1, phrase.size() - 1))
            return i;
    return npos;
}

#ifdef ORVELLE_X86_SIMD

// The line ends of 64 bytes, 16 at a time.
std::uint64_t LineEnds64Sse2(const char* bytes) noexcept {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        // Each block gives 16 bits, moved to its place in the word: an LF at byte 35 is bit 3 of
        // the block at 32, and so bit 35 of the mask.
        mask |= std::uint64_t{ends} << i;
    }
    return mask;
}

// Writes one whole word for each 64 bytes begun, so 70 bytes fill two words and read up to byte
// 127. The bits past `count` are left for MarkLineEnds to clear.
void MarkLineEndsSse2(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept {
    for (std::size_t at = 0; at < count; at += 64)
        *bits++ = LineEnds64Sse2(bytes + at);
}

__attribute__((target("avx2"))) void MarkLineEndsAvx2(const char* bytes, std::size_t count,
                                                      std::uint64_t* bits) noexcept {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const auto ends = [&](const char* at) __attribute__((target("avx2"))) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        // The mask comes back as a signed int, negative when byte 31 is a line end. Going through
        // 32 unsigned bits keeps the sign from spreading into the upper half, which belongs to the
        // next 32 bytes.
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))))};
    };
    for (std::size_t at = 0; at < count; at += 64)
        *bits++ = ends(bytes + at) | ends(bytes + at + 32) << 32;
}

// Tests 16 positions at once on the phrase's first and last byte.
std::size_t FindSse2(const char* data, std::size_t last, std::string_view phrase) noexcept {
    const std::size_t n = phrase.size();
    const __m128i first = _mm_set1_epi8(phrase.front());
    const __m128i final = _mm_set1_epi8(phrase.back());
    // Bit k is set when the phrase could start at `at` + k, judged by two bytes alone. For "abc"
    // the text "axc" passes here too, and Confirm refuses it after comparing the rest.
    const auto candidates = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
    };
    // With fewer than 16 possible starts, the load for the phrase's last byte would run past the
    // end of the text.
    if (last < 15)
        return FindScalar(data, 0, last, phrase);
    std::size_t i = 0;
    // `i` + 15 is the last start tested, and the phrase's end for it is at most the text's last
    // byte, so both loads stay inside the text.
    for (; i + 15 <= last; i += 16)
        if (const std::size_t hit = Confirm(data, i, candidates(i), phrase); hit != npos)
            return hit;
    if (i > last)
        return npos;
    // The last positions, in a block that overlaps the one before.
    const std::size_t at = last - 15;
    // The shift drops starts already tested. With `last` 20 the loop covers 0 to 15 and leaves `i`
    // at 16; this block begins at 5, so the low 11 bits go and 16 to 20 remain. The shift is 1 to
    // 15 here.
    return Confirm(data, at, candidates(at) & (0xFFFFu << (i - at)), phrase);
}

__attribute__((target("avx2"))) std::size_t FindAvx2(const char* data, std::size_t last,
                                                     std::string_view phrase) noexcept {
    const std::size_t n = phrase.size();
    // Fewer than 32 starts do not fill a block; FindSse2 takes 16 or more of them in blocks and
    // passes the rest to the plain loop.
    if (last < 31)
        return FindSse2(data, last, phrase);
    const __m256i first = _mm256_set1_epi8(phrase.front());
    const __m256i final = _mm256_set1_epi8(phrase.back());
    const auto candidates = [&](std::size_t at) __attribute__((target("avx2"))) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + n - 1));
        return static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, final))));
    };
    std::size_t i = 0;
    for (; i + 31 <= last; i += 32)
        if (const std::size_t hit = Confirm(data, i, candidates(i), phrase); hit != npos)
            return hit;
    if (i > last)
        return npos;
    const std::size_t at = last - 31;
    // The same overlap at 32 wide: with `last` 40, `i` is 32 and the block begins at 9, so 23 bits
    // are dropped. The shift stays between 1 and 31, below the width of the mask.
    return Confirm(data, at, candidates(at) & (0xFFFFFFFFu << (i - at)), phrase);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

#endif

} // namespace

void MarkLineEnds(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept {
#ifdef ORVELLE_X86_SIMD
    // The AVX2 form is built for that instruction set whatever the rest of the program targets, so
    // it may be entered only after this test.
    if (kHasAvx2)
        MarkLineEndsAvx2(bytes, count, bits);
    else
        MarkLineEndsSse2(bytes, count, bits);
#else
    MarkLineEndsScalar(bytes, count, bits);
#endif
    // Bytes after the last one read as no line ends.
    if (count % 64 != 0)
        bits[count / 64] &= (std::uint64_t{1} << (count % 64)) - 1;
}

std::size_t Find(std::string_view text, std::string_view phrase) noexcept {
    // Must come first: the search forms read the phrase's first and last byte, which an empty
    // phrase does not have.
    if (phrase.empty())
        return 0;
    // Without this test the unsigned subtraction below would wrap to a huge last start.
    if (phrase.size() > text.size())
        return npos;
    const std::size_t last = text.size() - phrase.size(); // the last possible start
#ifdef ORVELLE_X86_SIMD
    return kHasAvx2 ? FindAvx2(text.data(), last, phrase) : FindSse2(text.data(), last, phrase);
#else
    return FindScalar(text.data(), 0, last, phrase);
#endif
}

} // namespace orvelle
