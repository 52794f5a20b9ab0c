/*
 * Checks that error codes turn into fixed English words and, on Windows, that system error numbers
 * turn into errno values. Both tests walk a table with non-fatal expectations, so one wrong row
 * does not hide the rows after it.
 */
#include "platform/Error.h"

#include <cerrno>
#include <clocale>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvelle {
namespace {

// The words are compared exactly, so a text taken from the C library's localised messages would
// fail here. A number with no known text, such as 99999, still names itself, and an empty code
// gives empty text.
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
        {ErrnoCode(ESPIPE), "Illegal seek"},
        {ErrnoCode(ENOEXEC), "Exec format error"},
        {ErrnoCode(99999), "Error 99999"},
        {MakeErrorCode(ReadFault::Shrunk), "File became shorter while it was read"},
        {MakeErrorCode(ReadFault::Damaged), "Damaged compressed data"},
        {std::error_code(), ""},
    };
    // A locale whose C library speaks another language changes nothing.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Where the German locale is not installed, setlocale changes nothing and the rows are still
    // checked in the current one.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.error), c.text) << c.error.value() << (german ? " (de_DE)" : "");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

#ifdef _WIN32
TEST(ErrorTextTest, WindowsErrorsSayWhatTheirErrnoValuesSay) {
    const struct {
        unsigned long error;
        int value;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},     {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_DISK_FULL, ENOSPC},         {ERROR_BAD_EXE_FORMAT, ENOEXEC},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_INVALID_FUNCTION, EIO},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrnoFromWindows(c.error), c.value) << c.error;
}
#endif

} // namespace
} // namespace orvelle
