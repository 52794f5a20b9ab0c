#include "platform/File.h"

#include "platform/WideText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define ORVELLE_LSEEK _lseeki64
#define ORVELLE_FSTAT _fstat64
using StatBuffer = struct _stat64;
#else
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
    return _wopen(WidePath(path).c_str(), oflag | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
int OpenPath(const std::string& path, int oflag) {
    int fd;
    do
        fd = ::open(path.c_str(), oflag | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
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

} // namespace

CFile::~CFile() {
    Close();
}

bool CFile::Open(const std::string& path, unsigned flags) {
    Close();
    int oflag = (flags & modeWrite) ? O_WRONLY : O_RDONLY;
    if (flags & modeCreate)
        oflag |= O_CREAT | O_TRUNC;
    const int fd = OpenPath(path, oflag);
    if (fd < 0)
        return false;
    StatBuffer info{};
    if (ORVELLE_FSTAT(fd, &info) != 0 || (info.st_mode & S_IFMT) == S_IFDIR) {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        return false;
    }
    m_fd = fd;
    m_ownsFd = true;
    m_writeFailed = false;
    return true;
}

bool CFile::OpenStandard(unsigned flags) {
    Close();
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
    if (m_fd < 0)
        return -1;
    return SysRead(m_fd, buffer, count);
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
    return ORVELLE_LSEEK(m_fd, static_cast<std::int64_t>(offset), SEEK_SET) >= 0;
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
    if (m_ownsFd) {
#ifdef _WIN32
        ok = _close(m_fd) == 0 && ok;
#else
        ok = ::close(m_fd) == 0 && ok;
#endif
    }
    m_fd = -1;
    m_pending.clear();
    m_writeFailed = false;
    return ok;
}

} // namespace orvelle
