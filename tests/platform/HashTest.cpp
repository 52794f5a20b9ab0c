#include "platform/Hash.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace orvelle {
namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0F, messages 00 01 .. of each length.
// SipHash-1-3 shares every step but the counts of rounds.
TEST(HashTest, SipHashGivesTheReferenceValues) {
    const CHashKey key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    std::string message;
    for (int i = 0; i < 64; ++i)
        message.push_back(static_cast<char>(i));
    const struct {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull},  {9, 0x9e0082df0ba9e4b0ull},  {15, 0xa129ca6149be45e5ull},
        {16, 0x3f2acc7f57c29bdbull}, {63, 0x958a324ceb064572ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ((SipHash<2, 4>(key, std::string_view(message).substr(0, c.length))), c.hash)
            << c.length;
}

// Names that share their hash under one key share nothing under another: the keys are drawn
// anew, and each bit of the key matters.
TEST(HashTest, TheKeyDecidesTheHash) {
    const CHashKey a = CHashKey::Random();
    const CHashKey b = CHashKey::Random();
    EXPECT_NE(a, b);
    EXPECT_EQ(CHashKey::Process(), CHashKey::Process());
    const CHashKey keys[] = {a, b, {a.k0 ^ 1, a.k1}, {a.k0, a.k1 ^ (std::uint64_t{1} << 63)}};
    std::set<std::uint64_t> hashes;
    for (const CHashKey& key : keys) {
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "/pub/file" + std::to_string(i) + ".zip";
            EXPECT_EQ(HashText(key, name), (SipHash<1, 3>(key, name)));
            hashes.insert(HashText(key, name));
        }
    }
    EXPECT_EQ(hashes.size(), 4000u);
    // The length takes part: trailing NUL bytes make another text.
    EXPECT_NE(HashText(a, std::string_view("a\0", 2)), HashText(a, "a"));
    EXPECT_NE(HashText(a, ""), HashText(a, std::string_view("\0", 1)));
}

// The two halves of a key are drawn each on its own: neither is the other, a
// fixed change of it or a turn of its bits, and no half of one key comes back
// in another.
TEST(HashTest, BothHalvesOfAKeyAreDrawnIndependently) {
    constexpr int kKeys = 64;
    std::set<std::uint64_t> halves, sums, differences, xors;
    for (int i = 0; i < kKeys; ++i) {
        const CHashKey key = CHashKey::Random();
        halves.insert(key.k0);
        halves.insert(key.k1);
        sums.insert(key.k0 + key.k1);
        differences.insert(key.k1 - key.k0);
        xors.insert(key.k0 ^ key.k1);
        for (int bits = 1; bits < 64; ++bits)
            EXPECT_NE(key.k1, detail::Rotate(key.k0, bits)) << bits;
        EXPECT_NE(key.k1, __builtin_bswap64(key.k0));
    }
    EXPECT_EQ(halves.size(), 2u * kKeys);
    EXPECT_EQ(sums.size(), std::size_t{kKeys});
    EXPECT_EQ(differences.size(), std::size_t{kKeys});
    EXPECT_EQ(xors.size(), std::size_t{kKeys});
}

} // namespace
} // namespace orvelle
