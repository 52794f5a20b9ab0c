// The server log, read line by line at exact byte positions.
//
// The reader buffers its input, yet GetPosition always names the next byte
// that ReadLine hands out, and Seek to any position reported earlier makes the
// next ReadLine start there. The log is read up to the length it had when it
// was opened; a log that turns out shorter, or a failing read, marks the file
// as failed and ends the lines.
//
// A line ends at CR LF, at a lone CR, at a lone LF, or at the end of the file.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

class CLogFile {
public:
    CLogFile() = default;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const noexcept { return m_file.IsOpen(); }

    // The length measured when the log was opened.
    std::uint64_t GetLength() const noexcept { return m_length; }
    std::uint64_t GetPosition() const noexcept { return m_bufferStart + m_cursor; }
    // Any offset, also beyond the end; GetPosition then reports it.
    void Seek(std::uint64_t position);

    // The next line without its line end; empty at the end of the file (and
    // for an empty line). The view stays valid until the next call.
    std::string_view ReadLine();
    // The same into `line`, whose storage is reused.
    void ReadLine(std::string& line) { line.assign(ReadLine()); }

    // True once a read failed or the log ended before its opening length.
    bool Failed() const noexcept { return m_failed; }

    static bool IsLineEnd(const char* byte) noexcept { return *byte == '\r' || *byte == '\n'; }

private:
    // Makes at least one more byte available after the buffered ones, keeping
    // the buffer's bytes from `keepFrom` on. False at the end or on failure.
    bool Fill(std::size_t keepFrom);

    CFile m_file;
    std::uint64_t m_length = 0;
    std::vector<char> m_buffer;
    std::uint64_t m_bufferStart = 0; // log offset of m_buffer[0]
    std::size_t m_cursor = 0;        // next byte, relative to m_bufferStart
    std::size_t m_filled = 0;        // bytes of m_buffer holding log data
    bool m_failed = false;
};

} // namespace orvelle
