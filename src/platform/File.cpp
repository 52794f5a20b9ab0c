#include "platform/File.h"

#include "platform/Error.h"
#include "platform/Hash.h"
#include "platform/WideText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define ORVELLE_LSEEK _lseeki64
#define ORVELLE_FSTAT _fstat64
using StatBuffer = struct _stat64;
#else
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#define ORVELLE_LSEEK lseek
#define ORVELLE_FSTAT fstat
using StatBuffer = struct stat;
#endif

namespace orvelle {

namespace {

constexpr std::size_t kWriteBuffer = 64 * 1024;

#ifdef _WIN32
// Wide names reach every character of a path and, in their long form, more than 260 of them.
int OpenPath(const std::string& path, int oflag) {
    const std::wstring wide = WidePath(path);
    const int fd = _wopen(wide.c_str(), oflag | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    // Windows refuses to open a folder as it refuses a file it may not open: say what it is.
    if (fd < 0 && errno == EACCES) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
    }
    return fd;
}

int CloseFd(int fd) {
    return _close(fd);
}

// Hands the written data to the disk before the replacement takes its place.
bool SyncFd(int fd) {
    return _commit(fd) == 0;
}

bool RemovePath(const std::string& path) {
    return _wunlink(WidePath(path).c_str()) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    errno = ErrnoFromWindows(GetLastError());
    return false;
}

std::int64_t SysRead(int fd, void* buffer, std::size_t count) {
    const unsigned chunk = count > 1u << 30 ? 1u << 30 : static_cast<unsigned>(count);
    return _read(fd, buffer, chunk);
}

std::int64_t SysWrite(int fd, const void* buffer, std::size_t count) {
    const unsigned chunk = count > 1u << 30 ? 1u << 30 : static_cast<unsigned>(count);
    SetLastError(0);
    const int n = _write(fd, buffer, chunk);
    // A pipe whose reader is gone: the C library says "Invalid argument".
    if (n < 0 && (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE))
        errno = EPIPE;
    return n;
}

bool TruncateFd(int fd, std::uint64_t size) {
    return _chsize_s(fd, static_cast<__int64>(size)) == 0;
}

// A new file in the system's temporary folder that no name reaches once it is
// closed; -1 with errno set when none can be made.
int OpenUnnamedTemporary() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring path = folder;
        path += L"orvelle-";
        for (std::uint64_t value = CHashKey::Random().k0, i = 0; i < 12; ++i, value /= 36)
            path.push_back(L"0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        path += L".tmp";
        const int fd = _wopen(path.c_str(),
                              _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT |
                                  _O_TEMPORARY | _O_SHORT_LIVED,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
#else
int OpenPath(const std::string& path, int oflag, mode_t mode = 0666) {
    int fd;
    do
        fd = ::open(path.c_str(), oflag | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int CloseFd(int fd) {
    return ::close(fd);
}

// Hands the written data to the disk before the replacement takes its place,
// so that a crash cannot leave an empty report under the old name.
bool SyncFd(int fd) {
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    // Pipes, terminals and some file systems cannot sync; what they hold is
    // written all the same.
    return result == 0 || errno == EINVAL || errno == EROFS;
}

bool RemovePath(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The file that writing to `path` reaches: its symbolic links followed, each
// relative one from its own folder. A loop of links is left to the open to
// refuse.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return path;
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        const std::size_t slash = path.rfind('/');
        if (target.empty() || target[0] == '/' || slash == std::string::npos)
            path = target;
        else
            path = path.substr(0, slash + 1) + target;
    }
    return path;
}

std::int64_t SysRead(int fd, void* buffer, std::size_t count) {
    ssize_t n;
    do
        n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n;
}

std::int64_t SysWrite(int fd, const void* buffer, std::size_t count) {
    ssize_t n;
    do
        n = ::write(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n;
}

bool TruncateFd(int fd, std::uint64_t size) {
    int result;
    do
        result = ::ftruncate(fd, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}
#endif

// The temporary files of the replacements open in the process, for signal
// handlers to remove: a path is entered before its file is created and
// cleared only once the file was renamed or removed, so that a handler that
// runs at any moment in between finds it.
constexpr std::size_t kPendingSlots = 4;
constexpr std::size_t kPendingPathMax = 4096;
struct PendingTemporary {
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    char path[kPendingPathMax];
};
PendingTemporary g_pending[kPendingSlots];

PendingTemporary* EnterPending(const std::string& path) noexcept {
    if (path.size() >= kPendingPathMax)
        return nullptr;
    for (PendingTemporary& slot : g_pending) {
        if (slot.taken.exchange(true))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.armed.store(true);
        return &slot;
    }
    return nullptr;
}

void ClearPending(const std::string& path) noexcept {
    for (PendingTemporary& slot : g_pending)
        if (slot.armed.load() && path == slot.path) {
            slot.armed.store(false);
            slot.taken.store(false);
        }
}

// The folder part of `path`, with its separator; empty for a bare name.
std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.find_last_of(
#ifdef _WIN32
        "/\\:"
#else
        "/"
#endif
    );
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What a replacement's temporary file is called before its marks: a dot, the
// file's own name cut short (so that the name stays within the system's
// limit) and a dot.
std::string TemporaryPrefix(const std::string& finalPath) {
    std::string prefix(1, '.');
    prefix.append(finalPath, FolderPart(finalPath).size(), 64);
    prefix.push_back('.');
    return prefix;
}

constexpr std::size_t kRandomDigits = 12;

// Twelve characters from the system's random source.
std::string RandomPart() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string part;
    std::uint64_t value = CHashKey::Random().k0;
    for (std::size_t i = 0; i < kRandomDigits; ++i, value /= 36)
        part.push_back(kDigits[value % 36]);
    return part;
}

#ifdef __linux__
// The first bytes of a small file of the system, or nothing.
std::string ReadSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char bytes[1024];
    ssize_t n;
    do
        n = ::read(fd, bytes, sizeof bytes);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

// When the process `pid` started, in clock ticks since the boot; nothing when
// there is no such process.
std::optional<std::uint64_t> StartTimeOf(long pid) {
    const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which ends at the last parenthesis:
    // the start time is the 20th of them.
    std::size_t at = text.rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    for (int field = 0; field < 20; ++field) {
        at = text.find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    std::uint64_t ticks = 0;
    std::size_t i = at + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        ticks = ticks * 10 + static_cast<unsigned>(text[i] - '0');
    if (i == at + 1)
        return std::nullopt;
    return ticks;
}

// What makes a temporary file this process's own: the boot, the namespace of
// process numbers, the process number and its start time, as
// "BOOT-NAMESPACE-PID-START"; empty when the system does not tell them.
const std::string& ProcessMark() {
    static const std::string mark = []() -> std::string {
        std::string boot;
        for (const char c : ReadSmallFile("/proc/sys/kernel/random/boot_id"))
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                boot.push_back(c);
        char link[64] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
        std::string ns;
        for (ssize_t i = 0; i < n; ++i)
            if (link[i] >= '0' && link[i] <= '9')
                ns.push_back(link[i]);
        // /proc must be that of the process's own namespace.
        const std::string self = ReadSmallFile("/proc/self/stat");
        const long pid = static_cast<long>(::getpid());
        const auto start = StartTimeOf(pid);
        if (boot.size() < 16 || ns.empty() || self.rfind(std::to_string(pid) + " (", 0) != 0 ||
            !start)
            return {};
        return boot.substr(0, 16) + "-" + ns + "-" + std::to_string(pid) + "-" +
               std::to_string(*start);
    }();
    return mark;
}

// Whether `name` is the temporary file, beside the file whose temporary
// files start with `prefix`, of a run of this program that has ended: made in
// this boot and namespace by a process that no longer runs.
bool IsLeftByAnEndedRun(const std::string& name, const std::string& prefix,
                        const std::string& mark) {
    static constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= prefix.size() + kRandomDigits + 1 + kSuffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    const std::string_view rest(name.data() + prefix.size(),
                                name.size() - prefix.size() - kSuffix.size());
    for (std::size_t i = 0; i < kRandomDigits; ++i)
        if (!((rest[i] >= '0' && rest[i] <= '9') || (rest[i] >= 'a' && rest[i] <= 'z')))
            return false;
    if (rest[kRandomDigits] != '.')
        return false;
    const std::string_view theirs = rest.substr(kRandomDigits + 1);
    // The same boot and namespace: BOOT-NAMESPACE- alike.
    const std::size_t nsEnd = mark.find('-', mark.find('-') + 1);
    if (theirs.size() <= nsEnd + 1 || theirs.substr(0, nsEnd + 1) != mark.substr(0, nsEnd + 1))
        return false;
    const std::string_view process = theirs.substr(nsEnd + 1);
    const std::size_t dash = process.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == process.size() || dash > 18 ||
        process.size() - dash - 1 > 20)
        return false;
    std::uint64_t pid = 0, start = 0;
    for (std::size_t i = 0; i < process.size(); ++i) {
        if (i == dash)
            continue;
        if (process[i] < '0' || process[i] > '9')
            return false;
        std::uint64_t& value = i < dash ? pid : start;
        value = value * 10 + static_cast<unsigned>(process[i] - '0');
    }
    const auto running = StartTimeOf(static_cast<long>(pid));
    return !running || *running != start;
}

// Removes the temporary files that ended runs of this program left beside
// `finalPath`: only regular files of the process's own user, never one of a
// run that may still be going on.
void RemoveTemporariesOfEndedRuns(const std::string& finalPath) {
    const std::string& mark = ProcessMark();
    if (mark.empty())
        return;
    const std::string folder = FolderPart(finalPath);
    const std::string prefix = TemporaryPrefix(finalPath);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsLeftByAnEndedRun(name, prefix, mark))
            continue;
        struct stat info {};
        const std::string path = folder + name;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}
#endif

// A name beside `finalPath` for its replacement: hidden, with the file's own
// name, a random part and, where the system tells it, what makes it this
// process's own, so that a later run can tell it was left by one that ended.
std::string TemporaryName(const std::string& finalPath) {
    std::string name = FolderPart(finalPath) + TemporaryPrefix(finalPath) + RandomPart();
#ifdef __linux__
    if (!ProcessMark().empty())
        name += "." + ProcessMark();
#endif
    return name + ".tmp";
}

// Set while a new text is copied over an old file: a signal that would end
// the process then waits until the copy is done.
volatile std::sig_atomic_t g_copying = 0;
volatile std::sig_atomic_t g_deferredSignal = 0;

#ifndef _WIN32
// A new file in the system's temporary folder that no name reaches; -1 with
// errno set when none can be made.
int OpenUnnamedTemporary() {
    const char* folder = std::getenv("TMPDIR");
    const std::string base = folder && folder[0] == '/' ? folder : "/tmp";
#ifdef O_TMPFILE
    const int fd = OpenPath(base, O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
#endif
    // A file system without unnamed files: a name, removed at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = base + "/.orvelle." + RandomPart() + ".tmp";
        if (!EnterPending(path)) {
            errno = EMFILE;
            return -1;
        }
        const int named = OpenPath(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        const int error = errno;
        if (named >= 0)
            ::unlink(path.c_str());
        ClearPending(path);
        if (named >= 0 || error != EEXIST) {
            errno = error;
            return named;
        }
    }
    errno = EEXIST;
    return -1;
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
    EndBySignal(signal);
}

// The signals whose default ends the process.
constexpr int kEndingSignals[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
#endif

// Copies the `size` bytes of `from` over the file `to` from its start and
// cuts it there; false with errno set when that fails. Where the old file
// may be lost, the size limit and the room on the disk are made sure of
// first, and the signals that end the process wait until the copy is done.
bool CopyFileOver(int from, int to, std::uint64_t size) {
#ifndef _WIN32
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > static_cast<std::uint64_t>(limit.rlim_cur)) {
        errno = EFBIG;
        return false;
    }
#ifdef __linux__
    if (size > 0) {
        int reserved;
        do
            reserved = ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        while (reserved != 0 && errno == EINTR);
        if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
    }
#endif
#endif
    if (ORVELLE_LSEEK(from, 0, SEEK_SET) < 0 || ORVELLE_LSEEK(to, 0, SEEK_SET) < 0)
        return false;
    g_copying = 1;
    std::vector<char> buffer(kWriteBuffer);
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < size;) {
        const std::int64_t got =
            SysRead(from, buffer.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done)));
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            ok = false;
            break;
        }
        for (std::int64_t put = 0; ok && put < got;) {
            std::int64_t n;
            do
                n = SysWrite(to, buffer.data() + put, static_cast<std::size_t>(got - put));
            while (n < 0 && errno == EINTR);
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                ok = false;
            } else {
                put += n;
            }
        }
        done += static_cast<std::uint64_t>(got);
    }
    ok = ok && TruncateFd(to, size) && SyncFd(to);
    const int error = errno;
    g_copying = 0;
    if (const int signal = g_deferredSignal) {
        g_deferredSignal = 0;
        EndBySignal(signal);
    }
    errno = error;
    return ok;
}

} // namespace

void RemovePendingTemporaryFiles() noexcept {
#ifndef _WIN32
    for (PendingTemporary& slot : g_pending)
        if (slot.armed.load())
            ::unlink(slot.path);
#endif
}

void EndBySignal(int signal) noexcept {
    if (g_copying) {
        g_deferredSignal = signal;
        return;
    }
    RemovePendingTemporaryFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void PrepareFileSignals() {
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : kEndingSignals) {
        struct sigaction current {};
        // An ignored signal stays ignored, as the parent wants it (nohup).
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler {};
        handler.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        ::sigaction(signal, &handler, nullptr);
    }
#endif
    // On Windows an open file cannot be removed, so a handler could do no
    // more than the default: the console's own handling is left in place.
}

CFile::~CFile() {
    if (m_tempPath.empty() && m_targetFd < 0)
        Close();
    else
        Discard();
}

bool CFile::Open(const std::string& path, unsigned flags) {
    Close();
    m_error.clear();
    if ((flags & modeReplace) && (flags & modeCreate) && (flags & modeWrite))
        return OpenReplacement(path);
    int oflag = (flags & modeWrite) ? O_WRONLY : O_RDONLY;
    if (flags & modeCreate)
        oflag |= O_CREAT | O_TRUNC;
    const int fd = OpenDirect(path, oflag);
    if (fd < 0) {
        m_error = ErrnoCode(errno);
        return false;
    }
    StatBuffer info{};
    if (ORVELLE_FSTAT(fd, &info) != 0 || (info.st_mode & S_IFMT) == S_IFDIR) {
        m_error = ErrnoCode((info.st_mode & S_IFMT) == S_IFDIR ? EISDIR : errno);
        CloseFd(fd);
        m_nonBlocking = false;
        return false;
    }
    m_fd = fd;
    m_ownsFd = true;
    m_writeFailed = false;
    m_written = 0;
    return true;
}

bool CFile::KeepWaiting() {
    return !m_keepWaiting || m_keepWaiting();
}

int CFile::OpenDirect(const std::string& path, int oflag) {
    m_nonBlocking = false;
#ifdef _WIN32
    return OpenPath(path, oflag);
#else
    // Without blocking, so that a FIFO with no one at its other end does not
    // hold the process in the open.
    const bool writing = (oflag & O_ACCMODE) != O_RDONLY;
    for (;;) {
        const int fd = OpenPath(path, oflag | O_NONBLOCK);
        if (fd >= 0) {
            struct stat info {};
            // A FIFO that is written stays without blocking: its writes wait
            // in slices. Any other file blocks as usual.
            if (writing && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
                m_nonBlocking = true;
            } else {
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags != -1)
                    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            }
            return fd;
        }
        // A FIFO that no one reads yet: wait for a reader.
        struct stat info {};
        if (!writing || errno != ENXIO || ::stat(path.c_str(), &info) != 0 ||
            !S_ISFIFO(info.st_mode)) {
            return -1;
        }
        if (!KeepWaiting()) {
            errno = ECANCELED;
            return -1;
        }
        ::poll(nullptr, 0, kWaitSliceMs);
    }
#endif
}

namespace {

// How a report at a path is written, decided before anything is.
enum class ReplaceWay {
    Refused,  // it cannot be written (error)
    Direct,   // it is no regular file: written as it is
    Beside,   // a temporary file beside it, renamed over it
    CopyOver, // an unnamed temporary file, copied over it once complete
};

struct ReplacePlan {
    ReplaceWay way = ReplaceWay::Refused;
    int error = 0;
    std::string finalPath; // the file that is replaced
    bool exists = false;
#ifndef _WIN32
    struct stat info {};
#endif
};

ReplacePlan PlanReplacement(const std::string& path) {
    ReplacePlan plan;
    const auto refuse = [&](int error) {
        plan.way = ReplaceWay::Refused;
        plan.error = error;
        return plan;
    };
    if (path.empty())
        return refuse(ENOENT);
    plan.finalPath = path;
#ifdef _WIN32
    const HANDLE existing = CreateFileW(
        WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool regular = GetFileType(existing) == FILE_TYPE_DISK &&
                             GetFileInformationByHandle(existing, &info) &&
                             !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        CloseHandle(existing);
        if (!regular) {
            plan.way = ReplaceWay::Direct;
            return plan;
        }
        // A read-only report is refused, as the open of the file itself would be.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return refuse(EACCES);
        plan.exists = true;
    }
    plan.way = ReplaceWay::Beside;
    return plan;
#else
    plan.exists = ::stat(path.c_str(), &plan.info) == 0;
    // Only a missing file (perhaps named by a dangling link) is created; a
    // loop of links or a path through a file is refused as the open would.
    if (!plan.exists && errno != ENOENT)
        return refuse(errno);
    if (plan.exists && !S_ISREG(plan.info.st_mode)) {
        plan.way = ReplaceWay::Direct;
        return plan;
    }
    // The replacement goes beside the file itself; where the links followed
    // by hand do not lead to it (such as the system's links to open files),
    // the new text is copied over it through the path as given.
    plan.finalPath = FollowLinks(path);
    struct stat reached {};
    if (plan.exists && (::stat(plan.finalPath.c_str(), &reached) != 0 ||
                        reached.st_dev != plan.info.st_dev || reached.st_ino != plan.info.st_ino)) {
        plan.finalPath = path;
        plan.way = ReplaceWay::CopyOver;
        return plan;
    }
    // A report that may not be written is not replaced either.
    if (plan.exists && ::faccessat(AT_FDCWD, plan.finalPath.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse(errno);
    const std::string folderPart = FolderPart(plan.finalPath);
    const std::string folder = folderPart.empty() ? "." : folderPart;
    const bool takesNewFiles = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (!plan.exists) {
        if (!takesNewFiles)
            return refuse(errno);
        plan.way = ReplaceWay::Beside;
        return plan;
    }
    plan.way = ReplaceWay::CopyOver;
    if (!takesNewFiles)
        return plan;
    // A sticky folder lets only the owners and the privileged rename over
    // another's file.
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        return plan;
    const uid_t user = ::geteuid();
    if ((folderInfo.st_mode & S_ISVTX) && user != 0 && plan.info.st_uid != user &&
        folderInfo.st_uid != user)
        return plan;
    // Nothing is renamed over a mount point (a file mounted on its own).
    if (folderInfo.st_dev != plan.info.st_dev)
        return plan;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx extended {};
    if (::statx(AT_FDCWD, plan.finalPath.c_str(), 0, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return plan;
#endif
    plan.way = ReplaceWay::Beside;
    return plan;
#endif
}

// Whether a failed rename of a temporary file over the report says that the
// report can only be written over in place.
bool RenameNeedsCopy(int error) {
    return error == EPERM || error == EBUSY || error == EXDEV || error == EACCES;
}

} // namespace

bool CFile::CheckReplacement(const std::string& path, std::error_code& error) {
    const ReplacePlan plan = PlanReplacement(path);
    if (plan.way == ReplaceWay::Refused) {
        error = ErrnoCode(plan.error);
        return false;
    }
#ifndef _WIN32
    if (plan.way == ReplaceWay::Direct) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            error = ErrnoCode(EISDIR);
            return false;
        }
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            error = ErrnoCode(errno);
            return false;
        }
    }
#endif
    return true;
}

bool CFile::OpenReplacement(const std::string& path) {
    const ReplacePlan plan = PlanReplacement(path);
    const auto refuse = [this](int error) {
        m_error = ErrnoCode(error);
        return false;
    };
    switch (plan.way) {
    case ReplaceWay::Refused:
        return refuse(plan.error);
    case ReplaceWay::Direct:
        return Open(path, modeCreate | modeWrite);
    case ReplaceWay::CopyOver:
        return OpenCopyOver(plan.finalPath);
    case ReplaceWay::Beside:
        break;
    }
    const std::string& finalPath = plan.finalPath;
#ifdef __linux__
    RemoveTemporariesOfEndedRuns(finalPath);
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName(finalPath);
        if (!EnterPending(temp))
            return refuse(EMFILE);
#ifdef _WIN32
        const int fd =
            _wopen(WidePath(temp).c_str(),
                   _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
        // A new report gets the usual mode less the umask, a replacement the
        // mode of the report it replaces (and its owner and group where the
        // system allows it).
        const int fd = OpenPath(temp, O_WRONLY | O_CREAT | O_EXCL, plan.exists ? 0600 : 0666);
#endif
        const int error = errno;
        if (fd < 0) {
            ClearPending(temp);
            if (error == EEXIST)
                continue;
            // A folder that takes no new file after all.
            if (plan.exists && (error == EACCES || error == EPERM || error == EROFS))
                return OpenCopyOver(finalPath);
            return refuse(error);
        }
#ifndef _WIN32
        if (plan.exists) {
            if (::fchmod(fd, plan.info.st_mode & 0777) != 0) {
                const int modeError = errno;
                ::close(fd);
                RemovePath(temp);
                ClearPending(temp);
                return refuse(modeError);
            }
            if ((plan.info.st_uid != ::geteuid() || plan.info.st_gid != ::getegid()) &&
                ::fchown(fd, plan.info.st_uid, plan.info.st_gid) != 0) {
                // Another owner cannot be given away; the group perhaps.
                (void)!::fchown(fd, static_cast<uid_t>(-1), plan.info.st_gid);
            }
        }
#endif
        m_fd = fd;
        m_ownsFd = true;
        m_writeFailed = false;
        m_written = 0;
        m_tempPath = temp;
        m_finalPath = finalPath;
        return true;
    }
    return refuse(EEXIST);
}

bool CFile::OpenCopyOver(const std::string& path) {
    // The file itself is opened now, so that a report that cannot be written
    // is refused before anything is; it is neither created nor cut.
    const int target = OpenPath(path, O_WRONLY);
    if (target < 0) {
        m_error = ErrnoCode(errno);
        return false;
    }
    const int temp = OpenUnnamedTemporary();
    if (temp < 0) {
        m_error = ErrnoCode(errno);
        CloseFd(target);
        return false;
    }
    m_fd = temp;
    m_ownsFd = true;
    m_writeFailed = false;
    m_written = 0;
    m_targetFd = target;
    return true;
}

bool CFile::OpenStandard(unsigned flags) {
    Close();
    m_error.clear();
    m_fd = (flags & modeWrite) ? 1 : 0;
#ifdef _WIN32
    // Bytes as they are: text mode would make the report's CR LF a CR CR LF and end a log at
    // its first Ctrl-Z.
    _setmode(m_fd, _O_BINARY);
#endif
    m_ownsFd = false;
    m_writeFailed = false;
    m_nonBlocking = false;
    m_written = 0;
    return true;
}

std::int64_t CFile::Read(void* buffer, std::size_t count) {
    if (m_fd < 0) {
        m_error = ErrnoCode(EBADF);
        return -1;
    }
    const std::int64_t n = SysRead(m_fd, buffer, count);
    if (n < 0)
        m_error = ErrnoCode(errno);
    return n;
}

std::int64_t CFile::ReadAt(void* buffer, std::size_t count, std::uint64_t offset,
                           std::error_code& error) const {
    if (m_fd < 0) {
        error = ErrnoCode(EBADF);
        return -1;
    }
#ifdef _WIN32
    // A positioned read through the descriptor's handle. It moves the
    // handle's file pointer, which nothing that reads this way relies on.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = count > 1u << 30 ? 1u << 30 : static_cast<DWORD>(count);
    DWORD got = 0;
    if (ReadFile(handle, buffer, chunk, &got, &where))
        return got;
    const DWORD failure = GetLastError();
    if (failure == ERROR_HANDLE_EOF)
        return 0;
    error = ErrnoCode(ErrnoFromWindows(failure));
    return -1;
#else
    ssize_t n;
    do
        n = ::pread(m_fd, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        error = ErrnoCode(errno);
    return n;
#endif
}

bool CFile::WaitReadable(int milliseconds) {
    if (m_fd < 0)
        return true;
#ifdef _WIN32
    // A pipe says how much it holds; any other file is read as it comes.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return true;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    for (;;) {
        DWORD available = 0;
        // A pipe whose writer is gone fails here: the end, for Read to report.
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;
        if (GetTickCount64() >= until)
            return false;
        Sleep(2);
    }
#else
    pollfd watch{m_fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, milliseconds);
    return ready > 0 || (ready < 0 && errno != EINTR); // an error is for Read to report
#endif
}

bool CFile::Write(const void* buffer, std::size_t count) {
    if (m_fd < 0 || m_writeFailed)
        return false;
    // Blocks of exactly kWriteBuffer bytes reach the system; the last one of
    // a file may be shorter.
    const char* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        if (m_pending.empty() && count >= kWriteBuffer) {
            if (!WriteOut(bytes, kWriteBuffer))
                return false;
            bytes += kWriteBuffer;
            count -= kWriteBuffer;
            continue;
        }
        const std::size_t taken = std::min(count, kWriteBuffer - m_pending.size());
        m_pending.append(bytes, taken);
        bytes += taken;
        count -= taken;
        if (m_pending.size() == kWriteBuffer && !Flush())
            return false;
    }
    return true;
}

bool CFile::WriteOut(const char* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
#ifdef _WIN32
        const std::int64_t n = SysWrite(m_fd, data + done, count - done);
#else
        const ssize_t n = ::write(m_fd, data + done, count - done);
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && m_nonBlocking))) {
            // A signal came (Ctrl-C), or the reader of a FIFO takes nothing
            // now: wait for room in slices, as long as the wait hook allows.
            if (errno == EAGAIN) {
                pollfd watch{m_fd, POLLOUT, 0};
                if (::poll(&watch, 1, kWaitSliceMs) > 0)
                    continue;
            }
            if (KeepWaiting())
                continue;
            errno = ECANCELED;
        }
#endif
        if (n <= 0) {
            // A write that takes nothing and names no error: the device is full.
            m_error = ErrnoCode(n < 0 ? errno : ENOSPC);
            m_writeFailed = true;
            m_pending.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool CFile::Flush() {
    if (m_fd < 0 || m_writeFailed)
        return false;
    if (!WriteOut(m_pending.data(), m_pending.size()))
        return false;
    m_pending.clear();
    return true;
}

bool CFile::Seek(std::uint64_t offset) {
    if (m_fd < 0 || !Flush())
        return false;
    if (ORVELLE_LSEEK(m_fd, static_cast<std::int64_t>(offset), SEEK_SET) < 0) {
        m_error = ErrnoCode(errno);
        return false;
    }
    return true;
}

bool CFile::GetLength(std::uint64_t& length) const {
    StatBuffer info{};
    if (m_fd < 0 || ORVELLE_FSTAT(m_fd, &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG)
        return false;
    length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool CFile::Close() {
    if (m_fd < 0)
        return true;
    bool ok = m_pending.empty() || Flush();
    ok = ok && !m_writeFailed;
    // The first failure names the reason.
    const auto note = [&](bool done) {
        if (!done && ok)
            m_error = ErrnoCode(errno);
        return done;
    };
    if (m_targetFd >= 0) {
        // The whole new text is there: now it goes over the old one.
        ok = ok && note(CopyFileOver(m_fd, m_targetFd, m_written));
        ok = note(CloseFd(m_targetFd) == 0) && ok;
        m_targetFd = -1;
    }
    if (!m_tempPath.empty())
        ok = note(SyncFd(m_fd)) && ok;
    if (m_ownsFd)
        ok = note(CloseFd(m_fd) == 0) && ok;
    m_fd = -1;
    m_pending.clear();
    m_writeFailed = false;
    m_nonBlocking = false;
    if (!m_tempPath.empty()) {
        bool renamed = false;
        if (ok) {
            renamed = RenamePath(m_tempPath, m_finalPath);
            // Where the file cannot be renamed over (a sticky folder, a mount
            // point), the complete text is copied over it.
            if (!renamed) {
                bool copied = false;
                if (RenameNeedsCopy(errno)) {
                    const int from = OpenPath(m_tempPath, O_RDONLY);
                    const int to = from >= 0 ? OpenPath(m_finalPath, O_WRONLY) : -1;
                    copied = to >= 0 && CopyFileOver(from, to, m_written);
                    const int error = errno;
                    if (to >= 0)
                        copied = CloseFd(to) == 0 && copied;
                    if (from >= 0)
                        CloseFd(from);
                    if (!copied)
                        errno = error;
                }
                ok = note(copied);
            }
        }
        if (!renamed)
            RemovePath(m_tempPath);
        ClearPending(m_tempPath);
        m_tempPath.clear();
        m_finalPath.clear();
    }
    return ok;
}

void CFile::Discard() {
    if (m_fd >= 0 && m_ownsFd)
        CloseFd(m_fd);
    if (m_targetFd >= 0)
        CloseFd(m_targetFd);
    m_fd = -1;
    m_targetFd = -1;
    m_pending.clear();
    m_writeFailed = false;
    m_nonBlocking = false;
    if (!m_tempPath.empty()) {
        RemovePath(m_tempPath);
        ClearPending(m_tempPath);
        m_tempPath.clear();
        m_finalPath.clear();
    }
}

#ifdef _WIN32
namespace {
std::optional<CFileIdentity> IdentifyHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    CFileIdentity identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    return identity;
}
} // namespace

std::optional<CFileIdentity> IdentifyFile(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    // Without FILE_FLAG_OPEN_REPARSE_POINT the links are followed.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto identity = IdentifyHandle(handle);
    CloseHandle(handle);
    return identity;
}

std::optional<CFileIdentity> IdentifyStandardInput() {
    return IdentifyHandle(GetStdHandle(STD_INPUT_HANDLE));
}
#else
namespace {
CFileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            S_ISREG(info.st_mode)};
}
} // namespace

std::optional<CFileIdentity> IdentifyFile(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<CFileIdentity> IdentifyStandardInput() {
    struct stat info {};
    if (::fstat(0, &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}
#endif

} // namespace orvelle
