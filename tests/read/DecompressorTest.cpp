#include "read/Decompressor.h"

#include <gtest/gtest.h>
#include <string>

namespace orvelle {
namespace {

// The form that first bytes show, and whether a stream must wait for more of
// them: only while they can still begin a header, so that a line of text
// typed at a terminal is taken at once.
TEST(DecompressorTest, TheFirstBytesTellTheFormOrThatMoreAreNeeded) {
    using C = Compression;
    const std::string bzBlock("BZh91AY&SY", 10);
    const std::string bzEnd("BZh9\x17\x72\x45\x38\x50\x90", 10);
    const std::string xz("\xfd"
                         "7zXZ\0\0\x04",
                         8);
    const struct {
        std::string head;
        std::optional<C> partial; // more may come
        C complete;               // the file ends there
    } cases[] = {
        {"", std::nullopt, C::None},
        {"[5] Tue 08Jul97", C::None, C::None},
        {"\x1f", std::nullopt, C::None},
        {"\x1f\x8b\x08", std::nullopt, C::None},
        {std::string("\x1f\x8b\x08\x00", 4), C::Gzip, C::Gzip},
        {"\x1f\x8b\x08\x20", C::None, C::None}, // a reserved flag
        {"\x1f\x8b\x07\x00", C::None, C::None}, // not deflate
        {"BZh", std::nullopt, C::None},
        {"BZh9 notes", C::None, C::None},
        {"BZh0", C::None, C::None},
        {bzBlock.substr(0, 9), std::nullopt, C::None},
        {bzBlock, C::Bzip2, C::Bzip2},
        {bzEnd, C::Bzip2, C::Bzip2},
        {xz.substr(0, 7), std::nullopt, C::None},
        {xz, C::Xz, C::Xz},
        {std::string("\xfd"
                     "7zXZ\0\0\x02",
                     8),
         C::None, C::None}, // an unknown check
        {"\x28\xb5\x2f\xfd", std::nullopt, C::None},
        {"\x28\xb5\x2f\xfd\x24", C::Zstd, C::Zstd},
        {"\x28\xb5\x2f\xfd\x2c", C::None, C::None}, // the reserved bit
        {"\x5a\x2a\x4d\x18", C::Zstd, C::Zstd},     // a skippable frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.head));
        EXPECT_EQ(DetectCompression(c.head, false), c.partial);
        EXPECT_EQ(DetectCompression(c.head, true), c.complete);
    }
}

} // namespace
} // namespace orvelle
