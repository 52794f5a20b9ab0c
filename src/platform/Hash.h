// Keyed hashes of texts that come from outside (file names, addresses): the
// tables that hold them are found by these hashes, and a client who chooses
// names must not be able to choose names that share a slot. The key is drawn
// from the system's random source, so that nobody knows it in advance, and
// the mixing is SipHash, for which no collisions that hold for every key are
// known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvelle {

// The 128-bit key of the hash.
struct CHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    // A new key from the system's random source.
    static CHashKey Random() noexcept;
    // One random key for the whole process, drawn on first use: for tables
    // made outside a run.
    static const CHashKey& Process() noexcept;
    friend bool operator==(const CHashKey&, const CHashKey&) = default;
};

namespace detail {

inline std::uint64_t Rotate(std::uint64_t x, int bits) noexcept {
    return (x << bits) | (x >> (64 - bits));
}

struct CSipState {
    std::uint64_t v0, v1, v2, v3;
    void Round() noexcept {
        v0 += v1;
        v1 = Rotate(v1, 13);
        v1 ^= v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotate(v1, 17);
        v1 ^= v2;
        v2 = Rotate(v2, 32);
    }
};

inline std::uint64_t LoadLittleEndian(const char* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

} // namespace detail

// SipHash with `C` rounds per eight bytes and `D` rounds at the end.
template <int C, int D>
inline std::uint64_t SipHash(const CHashKey& key, std::string_view text) noexcept {
    detail::CSipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                        key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    const char* data = text.data();
    const std::size_t size = text.size();
    const std::size_t whole = size & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = detail::LoadLittleEndian(data + i);
        s.v3 ^= m;
        for (int r = 0; r < C; ++r)
            s.Round();
        s.v0 ^= m;
    }
    // The last bytes, fewer than eight, in the low bytes of a word with the
    // length in its top byte.
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    const std::size_t tail = size - whole;
    if (tail != 0 && size >= 8) {
        // The eight bytes that end the text, shifted down to its tail.
        last |= detail::LoadLittleEndian(data + size - 8) >> (8 * (8 - tail));
    } else {
        for (std::size_t i = whole; i < size; ++i)
            last |= std::uint64_t{static_cast<unsigned char>(data[i])} << (8 * (i - whole));
    }
    s.v3 ^= last;
    for (int r = 0; r < C; ++r)
        s.Round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < D; ++r)
        s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The hash of the tables: SipHash-1-3, the variant with the fewest rounds
// for which no way is known to find colliding texts without the key.
inline std::uint64_t HashText(const CHashKey& key, std::string_view text) noexcept {
    return SipHash<1, 3>(key, text);
}

} // namespace orvelle
