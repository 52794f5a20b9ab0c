// A file by path with exact byte offsets: unbuffered reads (the log reader
// keeps its own buffer), buffered writes that reach the system on Flush and
// Close. No operation throws; failures are results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle {

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000, // create, or truncate an existing file to length 0
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens `path` (UTF-8 on Windows, bytes elsewhere). A folder cannot be opened.
    bool Open(const std::string& path, unsigned flags);
    // Takes the process's standard input (modeRead) or output (modeWrite);
    // Close then leaves the descriptor open.
    bool OpenStandard(unsigned flags);
    bool IsOpen() const noexcept { return m_fd >= 0; }

    // Reads up to `count` bytes; the number read, 0 at the end, -1 on failure.
    std::int64_t Read(void* buffer, std::size_t count);
    // Waits at most `milliseconds` until a Read would not block: true when it
    // would not (data, the end, or an error to report), false when the time
    // ran out or a signal came. Files that cannot be watched are always ready.
    bool WaitReadable(int milliseconds);
    // Appends `count` bytes; false once anything written so far has failed.
    bool Write(const void* buffer, std::size_t count);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Hands everything written so far to the system.
    bool Flush();
    bool Seek(std::uint64_t offset);
    // The current length, or nothing for a stream such as a pipe.
    bool GetLength(std::uint64_t& length) const;
    // Closes the file; false when writing or closing failed. Reopening is allowed.
    bool Close();

private:
    int m_fd = -1;
    bool m_ownsFd = true;
    bool m_writeFailed = false;
    std::string m_pending; // written, not yet handed to the system
};

} // namespace orvelle
