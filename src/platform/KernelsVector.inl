// The vector forms of the kernels, written once: Kernels.h includes this file
// once per vector width, each time in a namespace of its own that names the
// width's operations V (CSse2, CAvx2). Every block read lies within the
// bytes the caller names.

// The line ends of 64 bytes.
ORVELLE_INLINE std::uint64_t LineEnds64(const char* bytes) noexcept {
    const V::Vec cr = V::Splat('\r');
    const V::Vec lf = V::Splat('\n');
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 64; i += V::kWidth) {
        const V::Vec block = V::Load(bytes + i);
        mask |= std::uint64_t{V::Mask(V::Or(V::Equal(block, cr), V::Equal(block, lf)))} << i;
    }
    return mask;
}

// scalar::MarkLineEnds, for whole words of 64 bytes.
inline void MarkLineEnds(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept {
    for (std::size_t at = 0; at < count; at += 64)
        *bits++ = LineEnds64(bytes + at);
}

// Whether the `n` bytes at `a` and `b` are equal; n >= kWidth. The last block
// overlaps the one before.
ORVELLE_INLINE bool Differ(const char* a, const char* b) noexcept {
    return V::Mask(V::Equal(V::Load(a), V::Load(b))) != V::kLanes;
}

inline bool SameBytes(const char* a, const char* b, std::size_t n) noexcept {
    for (std::size_t i = 0; i + V::kWidth < n; i += V::kWidth)
        if (Differ(a + i, b + i))
            return false;
    return !Differ(a + n - V::kWidth, b + n - V::kWidth);
}

// Of the block at `at`, the starts whose byte is `firsts`' and whose byte
// n - 1 further is `finals'`.
ORVELLE_INLINE std::uint32_t Candidates(const char* at, std::size_t n, V::Vec firsts,
                                V::Vec finals) noexcept {
    return V::Mask(V::And(V::Equal(V::Load(at), firsts), V::Equal(V::Load(at + n - 1), finals)));
}

// The first candidate of `mask`, counted from `at`, whose bytes between the
// first and the last are the phrase's, or npos.
ORVELLE_INLINE std::size_t Confirm(const char* data, std::size_t at, std::uint32_t mask,
                                   const char* phrase, std::size_t n) noexcept {
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
        if (scalar::SameBytes(data + candidate + 1, phrase + 1, n - 2))
            return candidate;
    }
    return npos;
}

// scalar::FindPhrase: kWidth starts at a time, the last ones in a block that
// ends at `last` and may overlap the one before; last >= kWidth - 1.
inline std::size_t FindPhrase(const char* data, std::size_t i, std::size_t last,
                              const char* phrase, std::size_t n) noexcept {
    const V::Vec firsts = V::Splat(phrase[0]);
    const V::Vec finals = V::Splat(phrase[n - 1]);
    for (; i + (V::kWidth - 1) <= last; i += V::kWidth)
        if (const std::size_t hit =
                Confirm(data, i, Candidates(data + i, n, firsts, finals), phrase, n);
            hit != npos)
            return hit;
    if (i > last)
        return npos;
    const std::size_t at = last - (V::kWidth - 1);
    return Confirm(data, at, Candidates(data + at, n, firsts, finals) & (V::kLanes << (i - at)),
                   phrase, n);
}

// scalar::InRanges, n >= kWidth: a byte less its lowest exceeds the span, as
// an unsigned byte, exactly when it lies outside, and then the saturated
// difference is not zero.
ORVELLE_INLINE V::Vec Outside(const char* bytes, const unsigned char* low,
                      const unsigned char* span) noexcept {
    return V::SubSaturated(V::Sub(V::Load(bytes), V::Load(low)), V::Load(span));
}

inline bool InRanges(const char* bytes, const unsigned char* low, const unsigned char* span,
                     std::size_t n) noexcept {
    const std::size_t tail = n - V::kWidth;
    V::Vec any = Outside(bytes + tail, low + tail, span + tail);
    for (std::size_t i = 0; i + V::kWidth < n; i += V::kWidth)
        any = V::Or(any, Outside(bytes + i, low + i, span + i));
    return V::Mask(V::Equal(any, V::Zero())) == V::kLanes;
}
