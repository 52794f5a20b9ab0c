#include "run/LogFile.h"

#include <algorithm>
#include <cstring>

namespace orvelle {

namespace {
constexpr std::size_t kBufferSize = 256 * 1024;
}

bool CLogFile::Open(const std::string& path) {
    Close();
    if (!m_file.Open(path, CFile::modeRead))
        return false;
    if (!m_file.GetLength(m_length)) {
        m_file.Close();
        return false;
    }
    m_buffer.resize(kBufferSize);
    return true;
}

void CLogFile::Close() {
    m_file.Close();
    m_length = 0;
    m_bufferStart = 0;
    m_cursor = 0;
    m_filled = 0;
    m_failed = false;
    std::vector<char>().swap(m_buffer);
}

void CLogFile::Seek(std::uint64_t position) {
    if (position >= m_bufferStart && position <= m_bufferStart + m_filled) {
        m_cursor = static_cast<std::size_t>(position - m_bufferStart);
        return;
    }
    // Outside the buffer: start afresh there. Nothing is read beyond the end.
    m_bufferStart = position;
    m_cursor = 0;
    m_filled = 0;
    if (position < m_length && !m_file.Seek(position))
        m_failed = true;
}

bool CLogFile::Fill(std::size_t keepFrom) {
    const std::uint64_t end = m_bufferStart + m_filled;
    if (m_failed || end >= m_length)
        return false;
    // Move the kept bytes to the front, growing the buffer for a long line.
    const std::size_t kept = m_filled - keepFrom;
    if (keepFrom > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, kept);
        m_bufferStart += keepFrom;
        m_cursor -= keepFrom;
        m_filled = kept;
    }
    if (m_filled == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2);
    const std::uint64_t wanted = std::min<std::uint64_t>(m_buffer.size() - m_filled, m_length - end);
    const std::int64_t got = m_file.Read(m_buffer.data() + m_filled, static_cast<std::size_t>(wanted));
    if (got <= 0) {
        // A read error, or the log is shorter now than when it was opened.
        m_failed = true;
        return false;
    }
    m_filled += static_cast<std::size_t>(got);
    return true;
}

std::string_view CLogFile::ReadLine() {
    if (m_failed || GetPosition() >= m_length)
        return {};
    std::size_t scanned = 0; // bytes of the line known to hold no line end
    for (;;) {
        const char* line = m_buffer.data() + m_cursor;
        const std::size_t available = m_filled - m_cursor;
        const char* from = line + scanned;
        const std::size_t count = available - scanned;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', count));
        const std::size_t limit = lf ? static_cast<std::size_t>(lf - from) : count;
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', limit));
        if (const char* hit = cr ? cr : lf) {
            const auto length = static_cast<std::size_t>(hit - line);
            const bool isCr = *hit == '\r';
            if (isCr && m_cursor + length + 1 == m_filled)
                Fill(m_cursor); // to see whether an LF follows; may move the line
            std::size_t next = m_cursor + length + 1;
            if (isCr && next < m_filled && m_buffer[next] == '\n')
                ++next;
            const std::string_view text(m_buffer.data() + m_cursor, length);
            m_cursor = next;
            return text;
        }
        scanned = available;
        if (!Fill(m_cursor)) {
            // The end of the file ends the line.
            const std::string_view text(m_buffer.data() + m_cursor, m_filled - m_cursor);
            m_cursor = m_filled;
            return text;
        }
    }
}

} // namespace orvelle
