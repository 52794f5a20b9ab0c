/*
 * Picks the widest kernel form the processor can run while static objects are made, then sends
 * searches and line-end marking to the form of the current level. That level lives in g_level,
 * which starts at the best one and is read again on each call, so a change through SetKernelLevel
 * holds from the next call on.
 */
#include "platform/Kernels.h"

namespace orvelle {

namespace {

KernelLevel DetectLevel() noexcept {
#ifdef ORVELLE_VECTOR_KERNELS
    // Called before the processor's model is otherwise known, while static
    // objects are made.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KernelLevel::Avx2 : KernelLevel::Sse2;
#else
    return KernelLevel::Scalar;
#endif
}

const KernelLevel kBestLevel = DetectLevel();

} // namespace

KernelLevel kernel_detail::g_level = kBestLevel;

KernelLevel GetBestKernelLevel() noexcept {
    return kBestLevel;
}

void SetKernelLevel(KernelLevel level) noexcept {
    // Limited by the order of the enumerators: asking for Avx2 where the best is Sse2 gives Sse2.
    kernel_detail::g_level = level < kBestLevel ? level : kBestLevel;
}

std::size_t Find(std::string_view text, std::string_view phrase) noexcept {
    if (phrase.size() < 2) {
        if (phrase.empty())
            return 0;
        return text.find(phrase.front());
    }
#ifdef ORVELLE_VECTOR_KERNELS
    // The last possible start must be 31 or more, so that one block of 32 starts fits; shorter
    // texts go to FindFrom.
    if (GetKernelLevel() == KernelLevel::Avx2 && text.size() >= phrase.size() &&
        text.size() - phrase.size() >= CAvx2::kWidth - 1)
        return avx2::FindPhrase(text.data(), 0, text.size() - phrase.size(), phrase.data(),
                                phrase.size());
#endif
    return FindFrom(text, 0, phrase);
}

void MarkLineEnds(const char* bytes, std::size_t count, std::uint64_t* bits) noexcept {
    switch (GetKernelLevel()) {
#ifdef ORVELLE_VECTOR_KERNELS
    case KernelLevel::Avx2:
        avx2::MarkLineEnds(bytes, count, bits);
        break;
    case KernelLevel::Sse2:
        sse2::MarkLineEnds(bytes, count, bits);
        break;
#endif
    default:
        scalar::MarkLineEnds(bytes, count, bits);
        break;
    }
    // Bytes after the last one read as no line ends.
    if (count % 64 != 0)
        bits[count / 64] &= (std::uint64_t{1} << (count % 64)) - 1;
}

} // namespace orvelle
