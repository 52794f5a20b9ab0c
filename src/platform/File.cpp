#include "platform/File.h"

#include "platform/Error.h"
#include "platform/WideText.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define ORVELLE_LSEEK _lseeki64
#define ORVELLE_FSTAT _fstat64
using StatBuffer = struct _stat64;
#else
#include <poll.h>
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
    return _write(fd, buffer, chunk);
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

// A name beside `finalPath` for its replacement: hidden, with the file's own
// name (cut short, so that the name stays within the system's limit) and a
// random part.
std::string TemporaryName(const std::string& finalPath, std::mt19937_64& random) {
    const std::size_t slash = finalPath.find_last_of(
#ifdef _WIN32
        "/\\:"
#else
        "/"
#endif
    );
    const std::string folder =
        slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = finalPath.substr(slash == std::string::npos ? 0 : slash + 1, 64);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string part;
    for (int i = 0; i < 12; ++i)
        part.push_back(kDigits[random() % 36]);
    return folder + "." + name + "." + part + ".tmp";
}

#ifndef _WIN32
extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemovePendingTemporaryFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

} // namespace

void RemovePendingTemporaryFiles() noexcept {
#ifndef _WIN32
    for (PendingTemporary& slot : g_pending)
        if (slot.armed.load())
            ::unlink(slot.path);
#endif
}

void PrepareFileSignals() {
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        std::signal(signal, RemoveTemporariesAndEnd);
    }
#endif
    // On Windows an open file cannot be removed, so a handler could do no
    // more than the default: the console's own handling is left in place.
}

CFile::~CFile() {
    if (m_tempPath.empty())
        Close();
    else
        Discard();
}

bool CFile::Open(const std::string& path, unsigned flags) {
    Close();
    m_error.clear();
    if ((flags & modeReplace) && (flags & modeCreate) && (flags & modeWrite) &&
        OpenReplacement(path))
        return m_fd >= 0;
    int oflag = (flags & modeWrite) ? O_WRONLY : O_RDONLY;
    if (flags & modeCreate)
        oflag |= O_CREAT | O_TRUNC;
    const int fd = OpenPath(path, oflag);
    if (fd < 0) {
        m_error = ErrnoCode(errno);
        return false;
    }
    StatBuffer info{};
    if (ORVELLE_FSTAT(fd, &info) != 0 || (info.st_mode & S_IFMT) == S_IFDIR) {
        m_error = ErrnoCode((info.st_mode & S_IFMT) == S_IFDIR ? EISDIR : errno);
        CloseFd(fd);
        return false;
    }
    m_fd = fd;
    m_ownsFd = true;
    m_writeFailed = false;
    return true;
}

// Opens the temporary file of a replacement; false, with no file open, when
// `path` is to be written directly (it is no regular file); true, with no
// file open and the reason in m_error, when it cannot be created or replaced.
bool CFile::OpenReplacement(const std::string& path) {
    const auto refuse = [this](int error) {
        m_error = ErrnoCode(error);
        return true;
    };
    if (path.empty())
        return refuse(ENOENT);
#ifdef _WIN32
    const std::string finalPath = path;
    const std::wstring wide = WidePath(path);
    bool exists = false;
    const HANDLE existing =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool regular = GetFileType(existing) == FILE_TYPE_DISK &&
                             GetFileInformationByHandle(existing, &info) &&
                             !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        CloseHandle(existing);
        if (!regular)
            return false;
        // A read-only report is refused, as the open of the file itself would be.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return refuse(EACCES);
        exists = true;
    }
    (void)exists;
#else
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // Only a missing file (perhaps named by a dangling link) is created; a
    // loop of links or a path through a file is refused as the open would.
    if (!exists && errno != ENOENT)
        return refuse(errno);
    if (exists && !S_ISREG(info.st_mode))
        return false;
    // The replacement goes beside the file itself; where the links followed
    // by hand do not lead to it (such as the system's links to open files),
    // it is written in place.
    const std::string finalPath = FollowLinks(path);
    struct stat reached {};
    if (exists && (::stat(finalPath.c_str(), &reached) != 0 || reached.st_dev != info.st_dev ||
                   reached.st_ino != info.st_ino))
        return false;
    // A report that may not be written is not replaced either.
    if (exists && ::faccessat(AT_FDCWD, finalPath.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse(errno);
#endif
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName(finalPath, random);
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
        const int fd = OpenPath(temp, O_WRONLY | O_CREAT | O_EXCL, exists ? 0600 : 0666);
#endif
        const int error = errno;
        if (fd < 0) {
            ClearPending(temp);
            if (error == EEXIST)
                continue;
#ifndef _WIN32
            // A folder that takes no new file, with a report in it that may
            // be written: that report is written in place.
            if (exists && (error == EACCES || error == EPERM))
                return false;
#endif
            return refuse(error);
        }
#ifndef _WIN32
        if (exists) {
            if (::fchmod(fd, info.st_mode & 0777) != 0) {
                const int modeError = errno;
                ::close(fd);
                RemovePath(temp);
                ClearPending(temp);
                return refuse(modeError);
            }
            if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
                ::fchown(fd, info.st_uid, info.st_gid) != 0) {
                // Another owner cannot be given away; the group perhaps.
                (void)!::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
            }
        }
#endif
        m_fd = fd;
        m_ownsFd = true;
        m_writeFailed = false;
        m_tempPath = temp;
        m_finalPath = finalPath;
        return true;
    }
    return refuse(EEXIST);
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
    (void)milliseconds;
    return true;
#else
    pollfd watch{m_fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, milliseconds);
    return ready > 0 || (ready < 0 && errno != EINTR); // an error is for Read to report
#endif
}

bool CFile::Write(const void* buffer, std::size_t count) {
    if (m_fd < 0 || m_writeFailed)
        return false;
    m_pending.append(static_cast<const char*>(buffer), count);
    if (m_pending.size() >= kWriteBuffer)
        return Flush();
    return true;
}

bool CFile::Flush() {
    if (m_fd < 0 || m_writeFailed)
        return false;
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const std::int64_t n = SysWrite(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n <= 0) {
            // A write that takes nothing and names no error: the device is full.
            m_error = ErrnoCode(n < 0 ? errno : ENOSPC);
            m_writeFailed = true;
            m_pending.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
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
    if (!m_tempPath.empty())
        ok = note(SyncFd(m_fd)) && ok;
    if (m_ownsFd)
        ok = note(CloseFd(m_fd) == 0) && ok;
    m_fd = -1;
    m_pending.clear();
    m_writeFailed = false;
    if (!m_tempPath.empty()) {
        ok = ok && note(RenamePath(m_tempPath, m_finalPath));
        if (!ok)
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
    m_fd = -1;
    m_pending.clear();
    m_writeFailed = false;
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
