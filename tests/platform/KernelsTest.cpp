#include "platform/Kernels.h"

#include "support/KernelLevels.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {
namespace {

std::uint32_t Next(std::uint32_t& state) {
    return (state = state * 1103515245u + 12345u) >> 16;
}

TEST(KernelsTest, LevelsGoNoHigherThanTheBest) {
#ifdef ORVELLE_VECTOR_KERNELS
    EXPECT_GE(GetBestKernelLevel(), KernelLevel::Sse2);
#else
    EXPECT_EQ(GetBestKernelLevel(), KernelLevel::Scalar);
#endif
    EXPECT_EQ(GetKernelLevel(), GetBestKernelLevel());
    for (const KernelLevel level : {KernelLevel::Scalar, KernelLevel::Sse2, KernelLevel::Avx2}) {
        SetKernelLevel(level);
        EXPECT_EQ(GetKernelLevel(), std::min(level, GetBestKernelLevel()));
    }
    SetKernelLevel(GetBestKernelLevel());
}

// A phrase searched from every position of texts of every length around the
// vector widths, the last block of a search starting before that position.
TEST(KernelsTest, SearchesFromAPositionAgreeWithTheStandardLibrary) {
    test::ForEachKernelLevel([] {
        std::uint32_t state = 3;
        for (const std::string_view phrase :
             {"ab", "aba", "successfully", "ab\nab\rab\nab\rab\nab"}) {
            for (std::size_t length = 0; length < 100; ++length) {
                std::string text(length, 'a');
                for (char& c : text)
                    c = "ab\r\n"[Next(state) % 4];
                for (std::size_t from = 0; from <= length + 1; ++from)
                    ASSERT_EQ(FindFrom(text, from, phrase),
                              std::string_view(text).find(phrase, from))
                        << text << " / " << phrase << " from " << from;
            }
        }
    });
}

// Texts equal but for one byte, at every position of every length around the
// word and vector widths, the byte lower and higher; the bytes beyond the
// length differ and must not count.
TEST(KernelsTest, ByteComparisonAgreesWithAByteByByteLoop) {
    test::ForEachKernelLevel([] {
        std::uint32_t state = 5;
        for (std::size_t n = 0; n <= 100; ++n) {
            std::string a(n + 8, 'x');
            for (char& c : a)
                c = static_cast<char>(Next(state));
            std::string b = a;
            for (std::size_t i = n; i < b.size(); ++i)
                b[i] = static_cast<char>(~a[i]);
            ASSERT_TRUE(SameText(a.data(), b.data(), n)) << n;
            for (std::size_t at = 0; at < n; ++at) {
                for (const int change : {1, -1, 0x80}) {
                    std::string c = b;
                    c[at] = static_cast<char>(c[at] + change);
                    ASSERT_FALSE(SameText(a.data(), c.data(), n)) << n << " at " << at;
                }
            }
        }
    });
}

template <std::size_t N> void CheckRanges(std::uint32_t seed) {
    std::uint32_t state = seed;
    CByteRanges<N> ranges{};
    for (std::size_t i = 0; i < N; ++i) {
        ranges.span[i] = static_cast<unsigned char>(i % 5 == 0 ? 0 : Next(state) % 40);
        ranges.low[i] = static_cast<unsigned char>(Next(state) % (256 - ranges.span[i]));
        if (i % 7 == 3) { // the whole range of a byte
            ranges.low[i] = 0;
            ranges.span[i] = 0xFF;
        }
    }
    const auto model = [&](const std::string& bytes) {
        for (std::size_t i = 0; i < N; ++i) {
            const int byte = static_cast<unsigned char>(bytes[i]);
            if (byte < ranges.low[i] || byte > ranges.low[i] + ranges.span[i])
                return false;
        }
        return true;
    };
    // Bytes at the ends of their ranges and just outside, one byte at a time.
    std::string inside(N, '\0');
    for (std::size_t i = 0; i < N; ++i)
        inside[i] = static_cast<char>(ranges.low[i] + (i % 2 ? ranges.span[i] : 0));
    ASSERT_TRUE(model(inside));
    ASSERT_TRUE(InByteRanges(inside.data(), ranges)) << N;
    for (std::size_t i = 0; i < N; ++i) {
        for (const int edge : {-1, 0, 1, int{ranges.span[i]}, ranges.span[i] + 1, 0x80}) {
            std::string bytes = inside;
            bytes[i] = static_cast<char>(ranges.low[i] + edge);
            ASSERT_EQ(InByteRanges(bytes.data(), ranges), model(bytes)) << N << " at " << i;
        }
    }
}

TEST(KernelsTest, ByteRangesAgreeWithAByteByByteLoop) {
    // Below, at and between the vector widths, and the width of a line's start.
    test::ForEachKernelLevel([] {
        CheckRanges<5>(1);
        CheckRanges<16>(2);
        CheckRanges<17>(3);
        CheckRanges<32>(4);
        CheckRanges<34>(5);
        CheckRanges<47>(6);
        CheckRanges<64>(7);
    });
}

// Digit runs of every length up to twenty, ended by every byte or by the end
// of the text, at every length of the text around the eight bytes read at once.
TEST(KernelsTest, DigitsReadAsAByteByByteLoopReadsThem) {
    const auto model = [](std::string_view text) {
        CDigits digits;
        while (digits.count < text.size() && text[digits.count] >= '0' && text[digits.count] <= '9')
            digits.value = digits.value * 10 + static_cast<unsigned>(text[digits.count++] - '0');
        return digits;
    };
    const std::string run = "98765432109876543210";
    for (std::size_t count = 0; count <= run.size(); ++count) {
        for (int byte = 0; byte < 256; ++byte) {
            const std::string text =
                run.substr(run.size() - count) + static_cast<char>(byte) + "12345678";
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                const std::string_view view(text.data(), cut);
                const CDigits got = ReadDigits(view);
                const CDigits want = model(view);
                ASSERT_EQ(got.count, want.count) << view;
                if (want.count <= 19) {
                    ASSERT_EQ(got.value, want.value) << view;
                }
            }
        }
    }
}

} // namespace
} // namespace orvelle
