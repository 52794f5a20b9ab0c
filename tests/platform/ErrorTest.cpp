#include "platform/Error.h"

#include <cerrno>
#include <clocale>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(ErrorTextTest, TheSameWordsWhateverTheLocale) {
    const struct {
        std::error_code error;
        const char* text;
    } cases[] = {
        {ErrnoCode(ENOENT), "No such file or directory"},
        {ErrnoCode(EACCES), "Permission denied"},
        {ErrnoCode(EISDIR), "Is a directory"},
        {ErrnoCode(ENOTDIR), "Not a directory"},
        {ErrnoCode(ENOSPC), "No space left on device"},
        {ErrnoCode(EFBIG), "File too large"},
        {ErrnoCode(EIO), "Input/output error"},
        {ErrnoCode(EROFS), "Read-only file system"},
        {ErrnoCode(99999), "Error 99999"},
        {MakeErrorCode(ReadFault::Shrunk), "File became shorter while it was read"},
        {MakeErrorCode(ReadFault::Damaged), "Damaged compressed data"},
        {std::error_code(), ""},
    };
    // A locale whose C library speaks another language changes nothing.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.error), c.text) << c.error.value() << (german ? " (de_DE)" : "");
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace orvelle
