#include "read/LogFile.h"

#include "platform/Error.h"
#include "platform/Kernels.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle {

namespace {
// Bytes after the text that the line-end search may read without using them.
constexpr std::size_t kPadding = 64;

// Makes `storage` hold `bytes` of text and the padding: storage of the usual
// size is kept when large enough, and storage grown for a long line is not.
void FitStorage(std::vector<char>& storage, std::size_t bytes) {
    const std::size_t wanted = std::max(CLogFile::kBlockSize, bytes) + kPadding;
    if (storage.size() != wanted &&
        (storage.size() < wanted || storage.size() > CLogFile::kBlockSize + kPadding))
        storage = std::vector<char>(wanted);
}
} // namespace

bool CLogFile::Open(const std::vector<std::string>& paths, std::string* failedPath,
                    std::error_code* error, std::optional<std::uint64_t> lastLength) {
    Close();
    std::uint64_t length = 0;
    bool lengthKnown = true;
    const auto fail = [&](const std::string& path) {
        if (failedPath)
            *failedPath = path;
        Close();
        return false;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        Segment segment;
        segment.path = path;
        segment.sizeBefore = m_totalSize;
        auto source = CLogSource::Open(path, &m_waitHook, error);
        if (!source)
            return fail(path);
        if (lastLength && i + 1 == paths.size() && source->GetTextLength() &&
            *lastLength < *source->GetTextLength()) {
            source = CLogSource::OpenPlain(path, *lastLength, error);
            if (!source)
                return fail(path);
        }
        if (const auto textLength = source->GetTextLength())
            length += *textLength;
        else
            lengthKnown = false;
        segment.plain = source->GetTextLength().has_value();
        segment.length = source->GetTextLength().value_or(0);
        m_totalSize += source->GetSize();
        // A regular file after the first is closed until the reading
        // reaches it; standard input, FIFOs and devices cannot be opened
        // twice and stay open.
        segment.identity = path == "-" ? std::nullopt : IdentifyFile(path);
        segment.reopenable = segment.identity && segment.identity->regular;
        if (i == 0 || !segment.reopenable)
            segment.source = std::move(source);
        m_sources.push_back(std::move(segment));
    }
    if (lengthKnown)
        m_length = length;
    m_buffer.resize(kBufferSize + kPadding);
    m_capacity = kBufferSize;
    m_ends.assign(m_capacity / 64 + 2, 0);
    MarkLineEnds(0);
    if (m_sources.empty())
        return false;
    SetProgressBase();
    return true;
}

bool CLogFile::Reach(std::size_t index) {
    Segment& segment = m_sources[index];
    if (segment.source)
        return true;
    // It must still be the file that was opened first, and a plain file
    // still as long: its length and ranges were counted from then.
    std::error_code error;
    std::unique_ptr<CLogSource> source;
    if (IdentifyFile(segment.path) != segment.identity)
        error = MakeErrorCode(ReadFault::Changed);
    else if (segment.plain)
        source = CLogSource::OpenPlain(segment.path, segment.length, &error);
    else
        source = CLogSource::Open(segment.path, &m_waitHook, &error);
    if (!source) {
        segment.openError = error ? error : ErrnoCode(EIO);
        Fail();
        return false;
    }
    segment.source =
        m_decompressAhead ? CLogSource::DecompressAhead(std::move(source)) : std::move(source);
    return true;
}

void CLogFile::DecompressAhead() {
    if (m_decompressAhead)
        return;
    m_decompressAhead = true;
    for (Segment& segment : m_sources)
        segment.source = CLogSource::DecompressAhead(std::move(segment.source));
}

void CLogFile::Close() {
    m_decompressAhead = false;
    m_sources.clear();
    m_current = 0;
    m_length.reset();
    m_totalSize = 0;
    m_bufferStart = 0;
    m_cursor = 0;
    m_filled = 0;
    m_failed = false;
    m_failedPath.clear();
    m_error.clear();
    m_interrupted = false;
    std::string().swap(m_cutLine);
    m_capacity = 0;
    m_plainProgress = false;
    std::vector<char>().swap(m_buffer);
    m_ends = {1};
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
    while (m_current > 0 && position < m_sources[m_current].start) {
        if (m_sources[m_current].reopenable)
            m_sources[m_current].source.reset(); // opened again when reached
        --m_current;
    }
    SetProgressBase();
    m_bufferStart = position;
    m_cursor = 0;
    m_filled = 0;
    MarkLineEnds(0);
    if (!Reach(m_current))
        return;
    Segment& segment = m_sources[m_current];
    if (!segment.source->Seek(position - segment.start))
        Fail();
}

void CLogFile::Fail() noexcept {
    if (m_failed)
        return;
    m_failed = true;
    if (m_current < m_sources.size()) {
        const Segment& segment = m_sources[m_current];
        m_failedPath = segment.path;
        m_error = segment.source ? segment.source->GetError() : segment.openError;
    }
    if (!m_error)
        m_error = ErrnoCode(EIO);
}

void CLogFile::Discard(std::size_t keepFrom) noexcept {
    if (keepFrom == 0)
        return;
    const std::size_t kept = m_filled - keepFrom;
    std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, kept);
    m_bufferStart += keepFrom;
    m_cursor -= keepFrom;
    m_filled = kept;
    MarkLineEnds(0);
}

void CLogFile::MarkLineEnds(std::size_t from) noexcept {
    const std::size_t first = from / 64;
    if (m_filled > first * 64)
        orvelle::MarkLineEnds(m_buffer.data() + first * 64, m_filled - first * 64,
                              m_ends.data() + first);
    // The end of the text stops every search.
    const std::size_t last = m_filled / 64;
    if (m_filled % 64 == 0)
        m_ends[last] = 0;
    m_ends[last] |= std::uint64_t{1} << (m_filled % 64);
}

bool CLogFile::KeepGoing() {
    if (!m_interrupted && m_keepGoing && !m_keepGoing())
        m_interrupted = true;
    return !m_interrupted;
}

bool CLogFile::Fill(std::size_t keepFrom) {
    if (m_failed || m_interrupted || m_sources.empty())
        return false;
    // Move the kept bytes to the front, growing the buffer for a long line,
    // up to the longest line kept (beyond it only to see whether an LF follows
    // a CR that ends the buffered text).
    Discard(keepFrom);
    if (m_filled == m_capacity) {
        m_capacity = m_capacity < kMaxLineLength ? std::min(2 * m_capacity, kMaxLineLength)
                                                 : m_capacity + kBufferSize;
        m_buffer.resize(m_capacity + kPadding);
        m_ends.resize(m_capacity / 64 + 2);
    }
    const std::int64_t got =
        m_sources[m_current].source->Read(m_buffer.data() + m_filled, m_capacity - m_filled);
    if (got == CLogSource::kInterrupted)
        m_interrupted = true;
    else if (got < 0)
        Fail();
    if (got <= 0)
        return false;
    const std::size_t before = m_filled;
    m_filled += static_cast<std::size_t>(got);
    MarkLineEnds(before);
    return true;
}

bool CLogFile::FillForMoreText() {
    while (m_cursor == m_filled) {
        if (Fill(m_cursor))
            return true;
        if (m_failed || m_interrupted || m_current + 1 >= m_sources.size())
            return false;
        if (!NextFile())
            return false;
    }
    return true;
}

bool CLogFile::NextFile() {
    Discard(m_cursor);
    // The file left behind is closed; ranges still read from it keep it.
    if (m_sources[m_current].reopenable)
        m_sources[m_current].source.reset();
    Segment& next = m_sources[++m_current];
    next.start = m_bufferStart + m_filled;
    SetProgressBase();
    if (!Reach(m_current))
        return false;
    // After a seek back into an earlier file, this one is read again.
    if (next.reached && !next.source->Seek(0)) {
        Fail();
        return false;
    }
    next.reached = true;
    return true;
}

std::string_view CLogFile::ReadLineFurther() {
    if (!HasMoreText())
        return {};
    std::size_t scanned = 0; // bytes of the line known to hold no line end
    for (;;) {
        const std::size_t available = m_filled - m_cursor;
        const std::size_t found = NextLineEnd(m_cursor + scanned) - m_cursor;
        if (found < available && found <= kMaxLineLength) {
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
        if (available >= kMaxLineLength) {
            // Too long: its first part is the line, the rest is passed over.
            m_cutLine.assign(m_buffer.data() + m_cursor, kMaxLineLength);
            m_cursor += kMaxLineLength;
            SkipLineRest();
            return m_cutLine;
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

bool CLogFile::SkipLineRest() {
    bool more = false;
    for (;;) {
        const std::size_t end = NextLineEnd(m_cursor);
        if (end < m_filled) {
            more = more || end > m_cursor;
            m_cursor = end + 1;
            if (m_buffer[end] == '\r') {
                if (m_cursor == m_filled)
                    Fill(m_cursor); // to see whether an LF follows
                if (m_cursor < m_filled && m_buffer[m_cursor] == '\n')
                    ++m_cursor;
            }
            return more;
        }
        // Nothing of this is kept: read on into the same bytes.
        more = more || m_filled > m_cursor;
        m_cursor = m_filled;
        if (!KeepGoing() || !Fill(m_cursor))
            return more; // the end of the file ends the line
    }
}

std::size_t CLogFile::LastWholeLineEnd() const noexcept {
    std::size_t word = m_filled / 64;
    // Not the mark at m_filled, nor anything beyond it.
    std::uint64_t bits = m_ends[word] & ((std::uint64_t{1} << (m_filled % 64)) - 1);
    for (;;) {
        while (bits == 0) {
            if (word == 0 || word * 64 <= m_cursor)
                return 0;
            bits = m_ends[--word];
        }
        const std::size_t at = word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
        if (at < m_cursor)
            return 0;
        // An LF would be marked after it: a CR before other text ends its
        // line, a CR that ends the buffered text may not yet.
        if (m_buffer[at] == '\n' || at + 1 < m_filled)
            return at + 1;
        bits &= ~(std::uint64_t{1} << (at % 64));
    }
}

bool CLogFile::ReadBlock(CTextBlock& block) {
    if (!HasMoreText())
        return false;
    if (m_capacity < kBlockSize) {
        m_capacity = kBlockSize;
        m_buffer.resize(m_capacity + kPadding);
        m_ends.resize(m_capacity / 64 + 2);
    }
    // Hand out large pieces: top the buffer up while it is less than half full.
    if (m_filled - m_cursor < m_capacity / 2)
        Fill(m_cursor);
    std::size_t cut;
    bool tooLong = false;
    while ((cut = LastWholeLineEnd()) == 0) {
        // A line longer than the buffered text: the buffer grows for it up
        // to the longest line kept, and the end of the file ends it.
        if (m_filled - m_cursor >= kMaxLineLength) {
            cut = m_cursor + kMaxLineLength;
            tooLong = true;
            break;
        }
        if (!Fill(m_cursor)) {
            cut = m_filled;
            break;
        }
    }
    if (m_failed || m_interrupted)
        return false;
    block.begin = m_cursor;
    block.end = cut;
    block.position = m_bufferStart + m_cursor;
    block.plainProgress = m_plainProgress;
    block.progressBase = m_progressBase;
    block.progress = m_plainProgress ? 0 : GetStreamProgress();
    block.skipped = 0;
    block.cut = false;

    // Go on in the block's old storage with the text after the cut, or in
    // new storage of the usual size where that one is too small, or has
    // grown for a long line and is no longer needed.
    const std::size_t rest = m_filled - cut;
    std::vector<char> next = std::move(block.storage);
    FitStorage(next, rest);
    block.storage = std::exchange(m_buffer, std::move(next));
    std::swap(block.ends, m_ends);
    std::memcpy(m_buffer.data(), block.storage.data() + cut, rest);
    m_capacity = m_buffer.size() - kPadding;
    m_ends.resize(m_capacity / 64 + 2);
    m_bufferStart += cut;
    m_cursor = 0;
    m_filled = rest;
    MarkLineEnds(0);
    if (tooLong) {
        // The rest of the line is read into the new buffer and dropped, or
        // only the LF after a CR that is the last byte kept.
        const std::uint64_t from = GetPosition();
        if (block.storage[cut - 1] != '\r')
            block.cut = SkipLineRest();
        else if ((m_cursor < m_filled || Fill(m_cursor)) && m_buffer[m_cursor] == '\n')
            ++m_cursor;
        block.skipped = GetPosition() - from;
        if (!m_plainProgress)
            block.progress = GetStreamProgress();
    }
    return true;
}

bool CLogFile::NextRange(CLogRange& range) {
    if (m_failed || m_interrupted || m_sources.empty())
        return false;
    // The position is where a block or range ended, at the start of a line.
    std::uint64_t length = 0, offset = 0;
    for (;;) {
        const Segment& segment = m_sources[m_current];
        if (!segment.plain || !segment.source)
            return false;
        length = *segment.source->GetTextLength();
        offset = GetPosition() - segment.start;
        if (offset < length)
            break;
        // A file's buffered text ends with the file.
        if (m_cursor < m_filled || m_current + 1 >= m_sources.size() || !NextFile())
            return false;
    }
    const Segment& segment = m_sources[m_current];
    std::uint64_t size = length - offset;
    if (size > kBlockSize) {
        // The range ends where the first line after its last kRangeProbe
        // bytes starts: after an LF, a CR LF or a lone CR, of which the
        // probe's last byte tells the LF.
        char probe[kRangeProbe + 1];
        const std::uint64_t from = offset + kBlockSize - kRangeProbe - 1;
        std::error_code error;
        if (segment.source->ReadAt(probe, sizeof probe, from, error) !=
            static_cast<std::int64_t>(sizeof probe))
            return false; // ReadBlock finds out what went wrong
        const std::size_t end = std::string_view(probe, kRangeProbe).find_first_of("\r\n");
        if (end == std::string_view::npos)
            return false; // a long line
        size = from + end + 1 + (probe[end] == '\r' && probe[end + 1] == '\n') - offset;
    }
    range.source = segment.source;
    range.file = m_current;
    range.offset = offset;
    range.length = static_cast<std::size_t>(size);
    range.position = GetPosition();
    range.progressBase = m_progressBase;
    Seek(range.position + size);
    return true;
}

bool CLogFile::ReadRange(const CLogRange& range, CTextBlock& block, std::error_code& error) const {
    FitStorage(block.storage, range.length);
    const std::int64_t got =
        range.source->ReadAt(block.storage.data(), range.length, range.offset, error);
    if (got != static_cast<std::int64_t>(range.length)) {
        if (!error)
            error = MakeErrorCode(ReadFault::Shrunk);
        return false;
    }
    block.ends.resize(range.length / 64 + 2);
    if (range.length > 0)
        orvelle::MarkLineEnds(block.storage.data(), range.length, block.ends.data());
    block.begin = 0;
    block.end = range.length;
    block.position = range.position;
    block.skipped = 0;
    block.cut = false;
    block.plainProgress = true;
    block.progressBase = range.progressBase;
    block.progress = 0;
    return true;
}

void CLogFile::FailRange(const CLogRange& range, const std::error_code& error) noexcept {
    if (m_failed)
        return;
    m_failed = true;
    m_failedPath = m_sources[range.file].path;
    m_error = error ? error : ErrnoCode(EIO);
}

void CLogFile::SetProgressBase() noexcept {
    const Segment& segment = m_sources[m_current];
    m_plainProgress = segment.plain;
    m_progressBase = segment.sizeBefore - segment.start;
}

std::uint64_t CLogFile::GetStreamProgress() const noexcept {
    if (m_sources.empty())
        return 0;
    const Segment& segment = m_sources[m_current];
    return segment.sizeBefore + (segment.source ? segment.source->GetConsumed() : 0);
}

} // namespace orvelle
