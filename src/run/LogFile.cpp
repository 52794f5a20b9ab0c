#include "run/LogFile.h"

#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvelle {

namespace {
constexpr std::size_t kBufferSize = 256 * 1024;
// Bytes after the text that the line-end search may read without using them.
constexpr std::size_t kPadding = 64;
// A window start from which no valid position lies less than 64 bytes on.
constexpr std::size_t kNoWindow = SIZE_MAX - 63;
} // namespace

bool CLogFile::Open(const std::vector<std::string>& paths, std::string* failedPath) {
    Close();
    std::uint64_t length = 0;
    bool lengthKnown = true;
    for (const std::string& path : paths) {
        auto source = CLogSource::Open(path);
        if (!source) {
            if (failedPath)
                *failedPath = path;
            Close();
            return false;
        }
        if (const auto textLength = source->GetTextLength())
            length += *textLength;
        else
            lengthKnown = false;
        Segment segment;
        segment.sizeBefore = m_totalSize;
        segment.plain = source->GetTextLength().has_value();
        m_totalSize += source->GetSize();
        segment.source = std::move(source);
        m_sources.push_back(std::move(segment));
    }
    if (lengthKnown)
        m_length = length;
    m_buffer.resize(kBufferSize + kPadding);
    m_capacity = kBufferSize;
    m_endsAt = kNoWindow;
    return !m_sources.empty();
}

void CLogFile::Close() {
    m_sources.clear();
    m_current = 0;
    m_length.reset();
    m_totalSize = 0;
    m_bufferStart = 0;
    m_cursor = 0;
    m_filled = 0;
    m_failed = false;
    m_kept = UINT64_MAX;
    m_endsAt = kNoWindow;
    m_capacity = 0;
    std::vector<char>().swap(m_buffer);
}

void CLogFile::Seek(std::uint64_t position) {
    // Within the current file's buffered text, only the cursor moves.
    if (position >= m_bufferStart && position <= m_bufferStart + m_filled &&
        (m_sources.empty() || position >= m_sources[m_current].start)) {
        m_cursor = static_cast<std::size_t>(position - m_bufferStart);
        return;
    }
    if (m_sources.empty())
        return;
    // Outside the buffer: start afresh in the file that holds the position.
    while (m_current > 0 && position < m_sources[m_current].start)
        --m_current;
    Segment& segment = m_sources[m_current];
    m_bufferStart = position;
    m_cursor = 0;
    m_filled = 0;
    m_endsAt = kNoWindow;
    if (!segment.source->Seek(position - segment.start))
        m_failed = true;
}

void CLogFile::Discard(std::size_t keepFrom) noexcept {
    if (m_kept >= m_bufferStart && m_kept - m_bufferStart < keepFrom)
        keepFrom = static_cast<std::size_t>(m_kept - m_bufferStart);
    if (keepFrom == 0)
        return;
    m_endsAt = kNoWindow;
    const std::size_t kept = m_filled - keepFrom;
    std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, kept);
    m_bufferStart += keepFrom;
    m_cursor -= keepFrom;
    m_filled = kept;
}

bool CLogFile::Fill(std::size_t keepFrom) {
    if (m_failed || m_sources.empty())
        return false;
    // Move the kept bytes to the front, growing the buffer for a long line.
    Discard(keepFrom);
    m_endsAt = kNoWindow;
    if (m_filled == m_capacity) {
        m_capacity *= 2;
        m_buffer.resize(m_capacity + kPadding);
    }
    const std::int64_t got =
        m_sources[m_current].source->Read(m_buffer.data() + m_filled, m_capacity - m_filled);
    if (got < 0)
        m_failed = true;
    if (got <= 0)
        return false;
    m_filled += static_cast<std::size_t>(got);
    return true;
}

bool CLogFile::HasMoreText() {
    while (m_cursor == m_filled) {
        if (Fill(m_cursor))
            return true;
        if (m_failed || m_current + 1 >= m_sources.size())
            return false;
        // On to the next file, whose text follows at the current position;
        // only the text kept stays in the buffer.
        Discard(m_cursor);
        m_sources[++m_current].start = m_bufferStart + m_filled;
    }
    return true;
}

std::size_t CLogFile::NextLineEnd(std::size_t from) noexcept {
    // The window of 64 bytes whose line ends are known, when it holds `from`.
    std::size_t window = from;
    if (from - m_endsAt < 64) {
        if (const std::uint64_t ends = m_ends >> (from - m_endsAt); ends != 0)
            return from + static_cast<std::size_t>(std::countr_zero(ends));
        window = m_endsAt + 64;
    }
    for (; window < m_filled; window += 64) {
        std::uint64_t ends = LineEndMask(m_buffer.data() + window);
        if (m_filled - window < 64)
            ends &= (std::uint64_t{1} << (m_filled - window)) - 1;
        m_endsAt = window;
        m_ends = ends;
        if (ends != 0)
            return window + static_cast<std::size_t>(std::countr_zero(ends));
    }
    return m_filled;
}

std::string_view CLogFile::ReadLine() {
    // Most lines end well inside the buffer.
    if (m_cursor < m_filled) {
        const std::size_t end = NextLineEnd(m_cursor);
        if (end + 1 < m_filled) {
            const std::string_view text(m_buffer.data() + m_cursor, end - m_cursor);
            m_cursor = end + 1 + (m_buffer[end] == '\r' && m_buffer[end + 1] == '\n');
            return text;
        }
    }
    if (!HasMoreText())
        return {};
    std::size_t scanned = 0; // bytes of the line known to hold no line end
    for (;;) {
        const std::size_t available = m_filled - m_cursor;
        const std::size_t found = NextLineEnd(m_cursor + scanned) - m_cursor;
        if (found < available) {
            const std::size_t length = found;
            const bool isCr = m_buffer[m_cursor + found] == '\r';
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

std::string_view CLogFile::TextAt(std::uint64_t position, std::size_t length) const noexcept {
    if (position < m_bufferStart || position - m_bufferStart > m_filled ||
        m_filled - (position - m_bufferStart) < length)
        return {};
    return {m_buffer.data() + (position - m_bufferStart), length};
}

std::uint64_t CLogFile::GetProgress() const noexcept {
    if (m_sources.empty())
        return 0;
    const Segment& segment = m_sources[m_current];
    if (segment.plain)
        return segment.sizeBefore + (GetPosition() - segment.start);
    return segment.sizeBefore + segment.source->GetConsumed();
}

} // namespace orvelle
