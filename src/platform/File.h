// A file by path with exact byte offsets: unbuffered reads (the log reader
// keeps its own buffer), buffered writes that reach the system in blocks of
// 64 KiB, on Flush and on Close. No operation throws; failures are results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvelle {

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000, // create, or truncate an existing file to length 0
        // With modeCreate and modeWrite: a regular file, or one that does not
        // exist yet, is written to a new temporary file in the same folder,
        // which takes its place only when Close finds everything written; until
        // then the file stays as it was. A symbolic link is followed, so the file
        // it names is replaced and the link kept. Where the folder takes no new
        // file or the file cannot be renamed over (a sticky folder, a mount
        // point), the new text is kept in an unnamed temporary file of the
        // system's temporary folder and copied over the old one only once it
        // is complete, its room reserved first. Other files (devices, pipes)
        // are written directly.
        modeReplace = 0x2000,
    };

    // How long an open or a write that has to wait (a FIFO without a reader,
    // a reader that takes nothing) waits between two calls of the wait hook.
    static constexpr int kWaitSliceMs = 20;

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
    // Called now and then while an open or a write waits; false gives the wait
    // up, and the operation fails with ECANCELED. Without one, it waits as
    // long as it takes.
    void SetWaitHook(std::function<bool()> keepWaiting) { m_keepWaiting = std::move(keepWaiting); }

    // Whether `path` could be opened with modeReplace: false, with the reason
    // in `error`, where the open would refuse it. Creates and changes nothing.
    static bool CheckReplacement(const std::string& path, std::error_code& error);

    // Reads up to `count` bytes; the number read, 0 at the end, -1 on failure.
    std::int64_t Read(void* buffer, std::size_t count);
    // Reads up to `count` bytes from file offset `offset`, leaving the file's
    // own position alone, so that several threads may read at once: the number
    // read, 0 at the end, -1 on failure, and then `error` tells why.
    std::int64_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset,
                        std::error_code& error) const;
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
    // Closes the file; false when writing or closing failed. Reopening is
    // allowed. A file opened with modeReplace takes its place only here, and
    // only when everything succeeded; otherwise its temporary file is removed
    // and the file left as it was.
    bool Close();
    // Closes the file without putting a replacement in place: its temporary
    // file is removed. The destructor does this for a replacement not closed.
    void Discard();

    // Why the last operation that failed did (see ErrorText); kept until
    // the next Open, also through Close.
    const std::error_code& GetError() const noexcept { return m_error; }

private:
    bool OpenReplacement(const std::string& path);
    // Opens `path` for a copy over it: the target and an unnamed temporary.
    bool OpenCopyOver(const std::string& path);
    // The open of a file that is no replacement; a FIFO waits for its reader.
    int OpenDirect(const std::string& path, int oflag);
    // Hands `count` bytes to the system, waiting as the wait hook allows.
    bool WriteOut(const char* data, std::size_t count);
    // Whether a wait may go on (the wait hook).
    bool KeepWaiting();
    // Copies the complete new text (m_fd) over the target (m_targetFd).
    bool CopyOver();

    int m_fd = -1;
    bool m_ownsFd = true;
    bool m_writeFailed = false;
    bool m_nonBlocking = false;  // m_fd is a FIFO of ours, opened without blocking
    std::string m_pending;       // written, not yet handed to the system
    std::string m_tempPath;      // of a replacement, while it is open
    std::string m_finalPath;     // the file it replaces
    int m_targetFd = -1;         // of a copy over the file: the file itself
    std::uint64_t m_written = 0; // bytes handed to the system
    std::function<bool()> m_keepWaiting;
    std::error_code m_error;
};

// Which file a path names once its symbolic links are followed: the device
// and inode (on Windows the volume serial number and file index). Two paths
// name the same file exactly when their identities are equal.
struct CFileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool regular = false; // a regular file, not a folder, device or pipe
    friend bool operator==(const CFileIdentity&, const CFileIdentity&) = default;
};
// Nothing when no file can be found at `path`.
std::optional<CFileIdentity> IdentifyFile(const std::string& path);
// The file of the process's standard input; nothing when it is none.
std::optional<CFileIdentity> IdentifyStandardInput();

// Prepares the process for writing files: a file size limit makes a write
// fail instead of ending the process, and the signals that end a process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
// SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR), unless ignored, remove the
// temporary files of replacements still open before they end it.
void PrepareFileSignals();
// Removes the temporary files of replacements still open; safe to call from
// a signal handler.
void RemovePendingTemporaryFiles() noexcept;
// Ends the process by `signal` after removing those temporary files; while a
// new text is being copied over an old one, only once that copy is done.
// Safe to call from a signal handler.
void EndBySignal(int signal) noexcept;

} // namespace orvelle
