// Runs a check at every kernel level that this build and processor run.
#pragma once

#include "platform/Kernels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvelle::test {

inline const char* LevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::Scalar:
        return "scalar";
    case KernelLevel::Sse2:
        return "SSE2";
    case KernelLevel::Avx2:
        return "AVX2";
    }
    return "?";
}

// Scalar first, the best last.
inline std::vector<KernelLevel> KernelLevels() {
    std::vector<KernelLevel> levels;
    for (auto level = KernelLevel::Scalar; level <= GetBestKernelLevel();
         level = static_cast<KernelLevel>(static_cast<int>(level) + 1))
        levels.push_back(level);
    return levels;
}

// `check()` once at each level, named in its failures; the best level is
// set again afterwards.
template <class Check> void ForEachKernelLevel(const Check& check) {
    for (const KernelLevel level : KernelLevels()) {
        SetKernelLevel(level);
        ASSERT_EQ(GetKernelLevel(), level);
        SCOPED_TRACE(std::string("kernel level ") + LevelName(level));
        check();
    }
    SetKernelLevel(GetBestKernelLevel());
}

} // namespace orvelle::test
