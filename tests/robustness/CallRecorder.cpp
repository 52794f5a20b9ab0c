// Loaded into a program before the C library (LD_PRELOAD), records the calls
// that put a file's data on the disk and those that rename files, one line
// each, in the order they returned, into the file that ORVELLE_CALL_LOG
// names:
//   fsync<TAB>path of the descriptor
//   fdatasync<TAB>path of the descriptor
//   rename<TAB>from<TAB>to
// Only calls that succeeded are recorded; each is then made as it was asked.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

template <class Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Record(const char* call, const char* first, const char* second) {
    const char* log = std::getenv("ORVELLE_CALL_LOG");
    if (log == nullptr)
        return;
    const int saved = errno;
    char line[3 * 4096 + 32];
    const int length = second
                           ? std::snprintf(line, sizeof line, "%s\t%s\t%s\n", call, first, second)
                           : std::snprintf(line, sizeof line, "%s\t%s\n", call, first);
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && length > 0) {
        (void)!::write(fd, line,
                       static_cast<std::size_t>(length) < sizeof line
                           ? static_cast<std::size_t>(length)
                           : sizeof line - 1);
        ::close(fd);
    }
    errno = saved;
}

void RecordDescriptor(const char* call, int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    Record(call, path, nullptr);
}

} // namespace

extern "C" {

int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    const int result = next(fd);
    if (result == 0)
        RecordDescriptor("fsync", fd);
    return result;
}

int fdatasync(int fd) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    const int result = next(fd);
    if (result == 0)
        RecordDescriptor("fdatasync", fd);
    return result;
}

int rename(const char* from, const char* to) noexcept {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    const int result = next(from, to);
    if (result == 0)
        Record("rename", from, to);
    return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    const int result = next(fromDir, from, toDir, to);
    if (result == 0)
        Record("rename", from, to);
    return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    static const auto next =
        Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int result = next(fromDir, from, toDir, to, flags);
    if (result == 0)
        Record("rename", from, to);
    return result;
}
}
