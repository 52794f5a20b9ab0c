/*
 * Turns error codes into fixed English texts. Codes come in two families: errno values in the
 * generic category, worded by a table here, and ReadFault values in a category of their own, which
 * words them itself. ErrorText is where both meet and chooses the wording by the code's category.
 * On Windows, system error numbers can be mapped to errno values, so that they share the same
 * table.
 */
#include "platform/Error.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvelle {

namespace {

class CReadFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "orvelle-read"; }
    std::string message(int value) const override {
        // Without a default label, a compiler can warn when a new ReadFault has no text; a value
        // outside the enumeration, such as 0, falls through to "Read failure".
        switch (static_cast<ReadFault>(value)) {
        case ReadFault::Shrunk:
            return "File became shorter while it was read";
        case ReadFault::Damaged:
            return "Damaged compressed data";
        case ReadFault::Changed:
            return "File changed before it was read";
        case ReadFault::TooMuchMemory:
            return "Compressed data that need more than 128 MiB of memory to decompress";
        case ReadFault::Unsupported:
            return "Compressed with bzip2, xz or zstd, which this build does not read "
                   "(decompress it first)";
        }
        return "Read failure";
    }
};

// The errno values a file operation can end with, in the words of the usual
// C library, so that messages read alike everywhere. The rarer values are
// not defined by every C library.
const char* ErrnoText(int value) noexcept {
    // Case values must differ, so a synonym such as EWOULDBLOCK, equal to EAGAIN on Linux, cannot
    // have a case of its own there.
    switch (value) {
    case EPERM:
        return "Operation not permitted";
    case ENOENT:
        return "No such file or directory";
    case EINTR:
        return "Interrupted system call";
    case EIO:
        return "Input/output error";
    case ENXIO:
        return "No such device or address";
    case ENOEXEC:
        return "Exec format error";
    case EBADF:
        return "Bad file descriptor";
    case EAGAIN:
        return "Resource temporarily unavailable";
    case ENOMEM:
        return "Cannot allocate memory";
    case EACCES:
        return "Permission denied";
    case EBUSY:
        return "Device or resource busy";
    case EEXIST:
        return "File exists";
    case EXDEV:
        return "Invalid cross-device link";
    case ENODEV:
        return "No such device";
    case ENOTDIR:
        return "Not a directory";
    case EISDIR:
        return "Is a directory";
    case EINVAL:
        return "Invalid argument";
    case ENFILE:
        return "Too many open files in system";
    case EMFILE:
        return "Too many open files";
#ifdef ETXTBSY
    case ETXTBSY:
        return "Text file busy";
#endif
    case EFBIG:
        return "File too large";
    case ENOSPC:
        return "No space left on device";
    case ESPIPE:
        return "Illegal seek";
    case EROFS:
        return "Read-only file system";
#ifdef EMLINK
    case EMLINK:
        return "Too many links";
#endif
    case EPIPE:
        return "Broken pipe";
    case ENAMETOOLONG:
        return "File name too long";
#ifdef ENOTEMPTY
    case ENOTEMPTY:
        return "Directory not empty";
#endif
#ifdef ELOOP
    case ELOOP:
        return "Too many levels of symbolic links";
#endif
#ifdef EOVERFLOW
    case EOVERFLOW:
        return "Value too large for defined data type";
#endif
#ifdef EDQUOT
    case EDQUOT:
        return "Disk quota exceeded";
#endif
#ifdef ESTALE
    case ESTALE:
        return "Stale file handle";
#endif
    default:
        // Null tells ErrorText to build a text from the number instead.
        return nullptr;
    }
}

} // namespace

const std::error_category& ReadFaultCategory() noexcept {
    // Error categories are compared by address, so there must be a single instance; a local static
    // is also built on first use, whichever thread comes first.
    static const CReadFaultCategory category;
    return category;
}

std::error_code MakeErrorCode(ReadFault fault) noexcept {
    // The fault's number must not be 0, since an error_code of 0 counts as no error; Shrunk, the
    // first, is 1.
    return {static_cast<int>(fault), ReadFaultCategory()};
}

#ifdef _WIN32
// Several Windows errors may share one errno value: ERROR_SHARING_VIOLATION becomes EACCES, which
// the table words as "Permission denied".
int ErrnoFromWindows(unsigned long error) noexcept {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_BAD_EXE_FORMAT:
        return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}
#endif

std::string ErrorText(const std::error_code& error) {
    // This tests the value alone, so 0 gives an empty text in whatever category.
    if (!error)
        return {};
    if (error.category() == std::generic_category()) {
        if (const char* text = ErrnoText(error.value()))
            return text;
        // A value without a case, say 9999, gives "Error 9999" rather than the C library's own
        // wording.
        return "Error " + std::to_string(error.value());
    }
    // ReadFault codes get their text here; a code of the system category would get the standard
    // library's words.
    return error.message();
}

} // namespace orvelle
