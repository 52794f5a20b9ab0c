// The server log, read line by line at exact byte positions.
//
// The reader buffers its input, yet GetPosition always names the next byte
// that ReadLine hands out, and Seek to any position reported earlier makes the
// next ReadLine start there. A plain file is read up to the length it had when
// it was opened; a file that turns out shorter, a failing read or damaged
// compressed data marks the log as failed and ends the lines.
//
// A line ends at CR LF, at a lone CR, at a lone LF, or at the end of a file.
// Of a line longer than kMaxLineLength only the first kMaxLineLength bytes are
// kept, and handed out as the line; the rest is read and passed over, so that
// memory stays bounded whatever the input, and positions stay exact.
// Several files are read as one log, one after another, with positions
// counted through all of them; a line never spans two files. gzip files and
// standard input ("-") are read as their text.
#pragma once

#include "platform/File.h"
#include "platform/Text.h"
#include "read/LogSource.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// Whole lines of the log in one piece, as CLogFile::ReadBlock hands them out.
struct CTextBlock {
    // The text at [begin, end), followed by at least 64 bytes that may be
    // read but belong to no line.
    std::vector<char> storage;
    // A bit for each byte of storage up to `end` that is a CR or an LF (and
    // others after it).
    std::vector<std::uint64_t> ends;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t position = 0; // log offset of storage[begin]
    // Bytes of the log after `end` that belong to the text's last line: where
    // a long line was cut, the rest of it and its line end. The text of a cut
    // line is its block's only line.
    std::uint64_t skipped = 0;
    bool cut = false; // the line was longer than kMaxLineLength
    // The reader's GetProgress once the text up to a log offset is read:
    // the offset plus progressBase where the file is plain, else progress.
    bool plainProgress = false;
    std::uint64_t progressBase = 0;
    std::uint64_t progress = 0;

    std::uint64_t ProgressAt(std::uint64_t offset) const noexcept {
        return plainProgress ? progressBase + offset : progress;
    }
};

// Whole lines of one plain file, which any thread may read (CLogFile::NextRange).
struct CLogRange {
    // The file, kept open for the range while the log goes on to the next.
    std::shared_ptr<const CLogSource> source;
    std::size_t file = 0;       // its index among the files
    std::uint64_t offset = 0;   // in the file
    std::size_t length = 0;     // at most CLogFile::kBlockSize
    std::uint64_t position = 0; // log offset of its first byte
    std::uint64_t progressBase = 0;
};

class CLogFile {
public:
    // Bytes read at once by ReadLine.
    static constexpr std::size_t kBufferSize = 128 * 1024;
    // Bytes read at once by ReadBlock: the size of the blocks it hands out,
    // unless a line is longer. Each block costs its reader and its user a
    // hand-over, which large blocks make rare.
    static constexpr std::size_t kBlockSize = 512 * 1024;
    // The longest line kept whole; the buffer never grows beyond it.
    static constexpr std::size_t kMaxLineLength = 16 << 20;
    // The bytes at the end of a range (NextRange) in which a line must end;
    // a longer line there is read by ReadBlock.
    static constexpr std::size_t kRangeProbe = 4096;

    CLogFile() = default;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool Open(const std::string& path) { return Open(std::vector<std::string>{path}); }
    // Opens every file in turn; of the regular files only the first stays
    // open, and each other one is opened again when the reading reaches it
    // and closed when it goes on, so that any number of them can be read.
    // False, with the failing path and why it failed, when one cannot be
    // opened.
    // With `lastLength`, a plain last file is read only up to that length
    // (where its last whole line ends, say), as though it had been that long.
    bool Open(const std::vector<std::string>& paths, std::string* failedPath = nullptr,
              std::error_code* error = nullptr,
              std::optional<std::uint64_t> lastLength = std::nullopt);
    void Close();
    bool IsOpen() const noexcept { return !m_sources.empty(); }

    // The length of the text when it is known in advance (plain files only).
    std::optional<std::uint64_t> GetLength() const noexcept { return m_length; }
    std::uint64_t GetPosition() const noexcept { return m_bufferStart + m_cursor; }
    // Any offset, also beyond the end; GetPosition then reports it.
    void Seek(std::uint64_t position);
    // Whether another byte of text follows the position.
    bool HasMoreText() { return m_cursor < m_filled || FillForMoreText(); }

    // The next line without its line end; empty at the end of the log (and
    // for an empty line). The view stays valid until the next call.
    std::string_view ReadLine() {
        // Most lines end well inside the buffer.
        const std::size_t end = NextLineEnd(m_cursor);
        if (end + 1 < m_filled && end - m_cursor <= kMaxLineLength) {
            const std::string_view text(m_buffer.data() + m_cursor, end - m_cursor);
            m_cursor = end + 1 + (m_buffer[end] == '\r' && m_buffer[end + 1] == '\n');
            return text;
        }
        return ReadLineFurther();
    }
    // The same into `line`, whose storage is reused.
    void ReadLine(std::string& line) { line.assign(ReadLine()); }

    // For readers that split lines themselves: the buffered lines from the
    // position on that are known to be whole, at least one, and never of two
    // files. The buffer and its line-end marks become `block`'s and the
    // block's old storage the buffer, so nothing is copied but the start of
    // the line that follows. False at the end of the log or once it failed; a line
    // cut short by the failure is not handed out.
    bool ReadBlock(CTextBlock& block);

    // For readers on several threads at once: the next lines from the position
    // on, about kBlockSize bytes of them, as a range of the current file that
    // ReadRange reads; the position moves past them. False where ReadBlock has
    // to go on from the position instead: at the end of the log, once it
    // failed, in a file that is not plain, or where no line ends near the
    // range's end (a long line, or a file that now ends earlier). Called as
    // ReadBlock is, never beside it.
    bool NextRange(CLogRange& range);
    // Reads `range` into `block`, as ReadBlock would hand its lines out; safe
    // on any thread, also beside the other calls. False when the file could
    // not be read or now ends earlier, and `error` tells why.
    bool ReadRange(const CLogRange& range, CTextBlock& block, std::error_code& error) const;
    // Marks the log as failed in the range's file, for the `error` of its
    // ReadRange. Called as ReadBlock is.
    void FailRange(const CLogRange& range, const std::error_code& error) noexcept;

    // True once a read failed or a file ended before its opening length.
    bool Failed() const noexcept { return m_failed; }
    // The file that failed, and why.
    const std::string& GetFailedPath() const noexcept { return m_failedPath; }
    const std::error_code& GetError() const noexcept { return m_error; }

    // Asked while the reader waits for a stream that gives no data and while
    // it passes over the rest of a long line; false ends the reading there
    // (the lines end, and Interrupted tells). Empty: never asked. Callable
    // from the thread that reads.
    void SetKeepGoing(std::function<bool()> keepGoing) { m_keepGoing = std::move(keepGoing); }
    // True once the reading was ended so.
    bool Interrupted() const noexcept { return m_interrupted; }
    // From now until Close, compressed files are decompressed on a thread of
    // their own ahead of the reading (CLogSource::DecompressAhead): for
    // readers on other threads, which decode beside it.
    void DecompressAhead();

    // Bytes of the files read so far and their total size (0 when unknown),
    // for progress displays; for plain files they count the text itself.
    std::uint64_t GetProgress() const noexcept {
        return m_plainProgress ? m_progressBase + GetPosition() : GetStreamProgress();
    }
    std::uint64_t GetTotalSize() const noexcept { return m_totalSize; }

private:
    // Makes at least one more byte of the current file available after the
    // buffered ones, keeping the buffer's bytes from `keepFrom` on. False at
    // the end of the file or on failure.
    bool Fill(std::size_t keepFrom);
    // HasMoreText once the buffered text is used up.
    bool FillForMoreText();
    // Goes on to the next file, whose text follows at the position once the
    // buffered text is used up; false when that file cannot be read from its
    // start.
    bool NextFile();
    // ReadLine where the line ends at or beyond the buffered text.
    std::string_view ReadLineFurther();
    // Passes over the rest of a line from the cursor on, up to and including
    // its line end; true when that rest was more than the line end.
    bool SkipLineRest();
    // Whether reading may go on (see SetKeepGoing).
    bool KeepGoing();
    // The offset past the last line end of the buffered text at or after the
    // cursor, when it surely ends a line (a CR as the last byte may be
    // followed by an LF), else 0.
    std::size_t LastWholeLineEnd() const noexcept;
    // GetProgress where the current file is not plain.
    std::uint64_t GetStreamProgress() const noexcept;
    // Sets m_plainProgress and m_progressBase for the current file.
    void SetProgressBase() noexcept;
    // Marks the log as failed in the current file.
    void Fail() noexcept;
    // Opens the file of m_sources[index] where it is not open; false, with the log
    // marked as failed, where that fails or the file is now of another kind.
    bool Reach(std::size_t index);
    // Drops the buffered bytes before `keepFrom`.
    void Discard(std::size_t keepFrom) noexcept;
    // Marks the line ends of the buffered bytes from `from` on in m_ends.
    void MarkLineEnds(std::size_t from) noexcept;
    // The first line end at or after buffer offset `from` (at most
    // m_filled), or m_filled.
    std::size_t NextLineEnd(std::size_t from) const noexcept {
        std::size_t word = from / 64;
        std::uint64_t bits = m_ends[word] & (~std::uint64_t{0} << (from % 64));
        while (bits == 0)
            bits = m_ends[++word];
        return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }

    struct Segment {
        std::shared_ptr<CLogSource> source; // while it is the current file
        std::error_code openError;          // why it could not be opened again
        bool reopenable = false;            // closed while it is not the current file
        std::string path;
        std::uint64_t start = 0;               // text offset of its first byte, once reached
        std::uint64_t sizeBefore = 0;          // file bytes of the earlier files
        bool plain = false;                    // its text is the file itself
        std::uint64_t length = 0;              // of a plain file, when it was first opened
        std::optional<CFileIdentity> identity; // of a regular file, when it was first opened
        bool reached = false;                  // read from before: a return starts it again
    };

    std::vector<Segment> m_sources;
    std::size_t m_current = 0; // the file the buffer belongs to
    std::optional<std::uint64_t> m_length;
    std::uint64_t m_totalSize = 0;
    std::vector<char> m_buffer; // m_capacity bytes of text, then 64 bytes of padding
    // A bit for each buffered byte that is a CR or an LF, and one at
    // m_filled, where the text ends.
    std::vector<std::uint64_t> m_ends = {1};
    std::size_t m_capacity = 0;
    std::uint64_t m_bufferStart = 0; // log offset of m_buffer[0]
    std::size_t m_cursor = 0;        // next byte, relative to m_bufferStart
    std::size_t m_filled = 0;        // bytes of m_buffer holding text
    bool m_failed = false;
    std::string m_failedPath;
    std::error_code m_error;
    bool m_interrupted = false;
    bool m_decompressAhead = false; // DecompressAhead was called
    // The keepGoing of SetKeepGoing; the sources ask it through m_waitHook.
    std::function<bool()> m_keepGoing;
    std::function<bool()> m_waitHook = [this] { return KeepGoing(); };
    std::string m_cutLine; // ReadLine's text of a cut line
    // Where the current file is plain, its progress is the position plus
    // m_progressBase (modulo 2^64).
    bool m_plainProgress = false;
    std::uint64_t m_progressBase = 0;
};

} // namespace orvelle
