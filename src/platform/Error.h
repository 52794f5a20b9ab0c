// Why a file operation failed, as a text that does not depend on the
// process's locale or on the platform's C library: the same words on every
// system and in every language setting.
#pragma once

#include <string>
#include <system_error>

namespace orvelle {

// Failures of reading a log that the operating system does not report.
enum class ReadFault {
    Shrunk = 1,    // the file ended before the length it had when it was opened
    Damaged,       // compressed data that cannot be decompressed
    Changed,       // the file became another kind of file before it was read
    TooMuchMemory, // compressed data whose decompression needs more memory than allowed
    Unsupported,   // a compression that the build does not read
};

const std::error_category& ReadFaultCategory() noexcept;
std::error_code MakeErrorCode(ReadFault fault) noexcept;

// The error of the C library's errno value `value`.
inline std::error_code ErrnoCode(int value) noexcept {
    return {value, std::generic_category()};
}

#ifdef _WIN32
// The errno value that says what Windows error `error` (of GetLastError) says,
// for the same messages: EIO where none does.
int ErrnoFromWindows(unsigned long error) noexcept;
#endif

// The reason as a short English text ("No such file or directory"); empty
// for no error.
std::string ErrorText(const std::error_code& error);

} // namespace orvelle
