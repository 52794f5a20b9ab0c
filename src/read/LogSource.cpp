#include "read/LogSource.h"

#include "platform/Error.h"
#include "read/Decompressor.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace orvelle {

namespace {

constexpr std::size_t kInputBuffer = 128 * 1024;

// A plain file, read up to the length it had when it was opened.
class CPlainSource final : public CLogSource {
public:
    CPlainSource(std::unique_ptr<CFile> file, std::uint64_t length)
        : m_file(std::move(file)), m_length(length) {}

    // Reads go by offset, so that reads of other threads (ReadAt) never move
    // this one's place.
    std::int64_t Read(char* buffer, std::size_t count) override {
        const std::int64_t got = ReadAt(buffer, count, m_offset, m_error);
        if (got > 0)
            m_offset += static_cast<std::uint64_t>(got);
        return got;
    }
    std::int64_t ReadAt(char* buffer, std::size_t count, std::uint64_t offset,
                        std::error_code& error) const override {
        const std::uint64_t wanted =
            offset < m_length ? std::min<std::uint64_t>(count, m_length - offset) : 0;
        std::uint64_t done = 0;
        while (done < wanted) {
            const std::int64_t got = m_file->ReadAt(
                buffer + done, static_cast<std::size_t>(wanted - done), offset + done, error);
            if (got <= 0) {
                // Shorter now than when it was opened, or unreadable.
                if (got == 0)
                    error = MakeErrorCode(ReadFault::Shrunk);
                return done > 0 ? static_cast<std::int64_t>(done) : -1;
            }
            done += static_cast<std::uint64_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }
    bool Seek(std::uint64_t offset) override {
        m_offset = std::min(offset, m_length);
        return true;
    }
    std::optional<std::uint64_t> GetTextLength() const override { return m_length; }
    std::uint64_t GetConsumed() const override { return m_offset; }
    std::uint64_t GetSize() const override { return m_length; }

private:
    std::unique_ptr<CFile> m_file;
    std::uint64_t m_length;
    std::uint64_t m_offset = 0;
};

// A stream such as a pipe: read once, from its start to its end. It is
// watched for data in slices, so that a wait for a silent writer can be given
// up; once it has ended it stays ended (a terminal gives one end per Ctrl-D).
class CStreamSource final : public CLogSource {
public:
    CStreamSource(std::unique_ptr<CFile> file, const KeepWaiting* keepWaiting)
        : m_file(std::move(file)), m_keepWaiting(keepWaiting) {}

    std::int64_t Read(char* buffer, std::size_t count) override {
        std::int64_t got;
        if (m_prefixUsed < m_prefix.size()) {
            got = static_cast<std::int64_t>(std::min(count, m_prefix.size() - m_prefixUsed));
            std::memcpy(buffer, m_prefix.data() + m_prefixUsed, static_cast<std::size_t>(got));
            m_prefixUsed += static_cast<std::size_t>(got);
        } else if (m_ended) {
            return 0;
        } else {
            while (!m_file->WaitReadable(kWaitSliceMs))
                if (m_keepWaiting && *m_keepWaiting && !(*m_keepWaiting)())
                    return kInterrupted;
            got = m_file->Read(buffer, count);
            if (got < 0) {
                m_error = m_file->GetError();
                return -1;
            }
            m_ended = got == 0;
        }
        m_offset += static_cast<std::uint64_t>(got);
        return got;
    }
    // Gives back bytes just read: the next reads hand them out again.
    void Unread(std::string bytes) {
        m_offset -= bytes.size();
        m_prefix = std::move(bytes);
        m_prefixUsed = 0;
    }
    // A stream stays where it is: it cannot go back, nor skip ahead.
    bool Seek(std::uint64_t offset) override {
        if (offset == m_offset)
            return true;
        m_error = ErrnoCode(ESPIPE);
        return false;
    }
    std::optional<std::uint64_t> GetTextLength() const override { return std::nullopt; }
    std::uint64_t GetConsumed() const override { return m_offset; }
    std::uint64_t GetSize() const override { return 0; }

private:
    std::unique_ptr<CFile> m_file;
    const KeepWaiting* m_keepWaiting;
    std::string m_prefix; // bytes given back
    std::size_t m_prefixUsed = 0;
    std::uint64_t m_offset = 0;
    bool m_ended = false;
};

// Compressed data from another source, decompressed on the fly. Streams
// written one after another (gzip members, ...) are read as one text; zero
// bytes between and after them are padding.
class CCompressedSource final : public CLogSource {
public:
    CCompressedSource(std::unique_ptr<CLogSource> input,
                      std::unique_ptr<CDecompressor> decompressor)
        : m_input(std::move(input)), m_decompressor(std::move(decompressor)),
          m_buffer(kInputBuffer) {}

    std::int64_t Read(char* buffer, std::size_t count) override {
        if (m_broken)
            return Broken();
        while (count > 0) {
            if (!m_betweenStreams) {
                // What the decompressor holds comes out before more is read.
                const CDecompressor::CStep step =
                    m_decompressor->Step(m_next, m_left, buffer, count);
                m_next += step.consumed;
                m_left -= step.consumed;
                if (step.state == CDecompressor::State::Damaged)
                    return Broken();
                if (step.state == CDecompressor::State::TooMuchMemory)
                    return Broken(MakeErrorCode(ReadFault::TooMuchMemory));
                m_streamStarted = m_streamStarted || step.consumed > 0 || step.produced > 0;
                m_betweenStreams = step.state == CDecompressor::State::StreamEnd;
                if (m_betweenStreams && !m_streamStarted)
                    return Broken(); // no stream ends before its first byte
                if (step.produced > 0) {
                    m_offset += step.produced;
                    return static_cast<std::int64_t>(step.produced);
                }
                if (step.consumed == 0 && m_left > 0 && !m_betweenStreams)
                    return Broken(); // stuck with input and room for its text
            }
            if (m_left == 0) {
                const std::int64_t got = m_input->Read(m_buffer.data(), m_buffer.size());
                if (got == kInterrupted)
                    return got; // nothing decompressed yet in this call
                if (got < 0)
                    return Broken(m_input->GetError());
                if (got == 0)
                    return m_betweenStreams ? 0 : Broken(); // cut off inside a stream
                m_next = m_buffer.data();
                m_left = static_cast<std::size_t>(got);
            }
            if (m_betweenStreams) {
                while (m_left > 0 && *m_next == 0) {
                    ++m_next;
                    --m_left;
                }
                if (m_left == 0)
                    continue;
                if (!m_decompressor->Restart())
                    return Broken(MakeErrorCode(ReadFault::TooMuchMemory));
                m_betweenStreams = false;
                m_streamStarted = false;
            }
        }
        return 0;
    }

    bool Seek(std::uint64_t offset) override {
        if (offset < m_offset) {
            // Back: decompress again from the start.
            if (!m_input->Seek(0)) {
                m_error = m_input->GetError();
                return false;
            }
            m_left = 0;
            m_betweenStreams = true;
            m_broken = false;
            m_offset = 0;
        }
        char scratch[16384];
        while (m_offset < offset) {
            const std::int64_t got = Read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       sizeof scratch, offset - m_offset)));
            if (got <= 0)
                return got == 0; // beyond the end is allowed
        }
        return true;
    }
    std::optional<std::uint64_t> GetTextLength() const override { return std::nullopt; }
    std::uint64_t GetConsumed() const override { return m_input->GetConsumed(); }
    std::uint64_t GetSize() const override { return m_input->GetSize(); }
    bool IsDecompressedFile() const override { return m_input->GetTextLength().has_value(); }

private:
    std::int64_t Broken(std::error_code error = MakeErrorCode(ReadFault::Damaged)) {
        if (!m_broken)
            m_error = error;
        m_broken = true;
        return -1;
    }

    std::unique_ptr<CLogSource> m_input;
    std::unique_ptr<CDecompressor> m_decompressor;
    std::vector<char> m_buffer;
    const char* m_next = nullptr; // the input not yet decompressed
    std::size_t m_left = 0;
    bool m_broken = false;
    bool m_betweenStreams = true; // no stream started yet: an empty input is an empty text
    bool m_streamStarted = false; // the stream since Restart has taken or given a byte
    std::uint64_t m_offset = 0;
};

// The text of another source, read on a thread of its own into a few chunks
// ahead of the reads (CLogSource::DecompressAhead). The reads give the same
// text and, after it, the same end or failure as the source's own reads.
class CAheadSource final : public CLogSource {
public:
    explicit CAheadSource(std::shared_ptr<CLogSource> source) : m_source(std::move(source)) {}
    ~CAheadSource() override { Halt(); }
    CAheadSource(const CAheadSource&) = delete;
    CAheadSource& operator=(const CAheadSource&) = delete;

    std::int64_t Read(char* buffer, std::size_t count) override {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable())
            Start();
        std::size_t done = 0;
        while (done < count) {
            m_ready.wait(lock, [this] { return !m_chunks.empty(); });
            CChunk& chunk = *m_chunks.front();
            if (chunk.used < chunk.size) {
                done += TakeFront(count - done, buffer + done);
                continue;
            }
            // The last chunk, used up: what the source's read gave after its text.
            if (done > 0)
                break;
            if (chunk.failure)
                std::rethrow_exception(chunk.failure);
            if (chunk.outcome < 0)
                m_error = chunk.error;
            return chunk.outcome;
        }
        return static_cast<std::int64_t>(done);
    }
    bool Seek(std::uint64_t offset) override {
        std::unique_lock lock(m_mutex);
        // Forward within the chunks ready: their text is passed over.
        if (m_thread.joinable() && offset >= m_offset) {
            std::uint64_t ready = 0;
            for (const auto& chunk : m_chunks)
                ready += chunk->size - chunk->used;
            if (offset - m_offset <= ready) {
                while (m_offset < offset)
                    TakeFront(static_cast<std::size_t>(std::min<std::uint64_t>(
                                  offset - m_offset, std::numeric_limits<std::size_t>::max())),
                              nullptr);
                return true;
            }
        }
        lock.unlock();
        Halt();
        m_offset = offset;
        m_consumed = m_source->GetConsumed();
        if (m_source->Seek(offset)) {
            m_consumed = m_source->GetConsumed();
            return true;
        }
        m_error = m_source->GetError();
        return false;
    }
    std::optional<std::uint64_t> GetTextLength() const override { return std::nullopt; }
    std::uint64_t GetConsumed() const override {
        std::lock_guard lock(m_mutex);
        return m_thread.joinable() ? m_consumed : m_source->GetConsumed();
    }
    std::uint64_t GetSize() const override { return m_source->GetSize(); }

private:
    // Takes at most `most` bytes of the front chunk, which has some left,
    // copied to `out` unless it is null, and gives the chunk back to the
    // thread once it is used up; m_mutex is held. The thread writes no chunk
    // that waits here.
    std::size_t TakeFront(std::size_t most, char* out) {
        CChunk& chunk = *m_chunks.front();
        const std::size_t n = std::min(most, chunk.size - chunk.used);
        if (out)
            std::memcpy(out, chunk.text.get() + chunk.used, n);
        chunk.used += n;
        m_offset += n;
        m_consumed = chunk.consumed;
        if (chunk.used == chunk.size && !chunk.last) {
            m_free.push_back(std::move(m_chunks.front()));
            m_chunks.pop_front();
            m_freed.notify_one();
        }
        return n;
    }

    // Text of the source's reads, and after the last chunk's text, what its
    // next read gave: 0 at the end, or a failure.
    struct CChunk {
        std::unique_ptr<char[]> text{new char[kChunkSize]};
        std::size_t size = 0;
        std::size_t used = 0;
        std::uint64_t consumed = 0; // the source's GetConsumed after its text
        bool last = false;
        std::int64_t outcome = 0;
        std::error_code error;
        std::exception_ptr failure; // what the read threw
    };
    static constexpr std::size_t kChunkSize = 256 * 1024;
    static constexpr unsigned kChunks = 4;

    // With m_mutex held.
    void Start() {
        m_halt = false;
        while (!m_chunks.empty()) {
            m_free.push_back(std::move(m_chunks.front()));
            m_chunks.pop_front();
        }
        while (m_free.size() < kChunks)
            m_free.push_back(std::make_unique<CChunk>());
        try {
            m_thread = std::thread([this] { Work(); });
        } catch (...) {
            // No room for another thread, as when the memory runs out.
            throw std::bad_alloc();
        }
    }
    // Ends the thread; the chunks it filled are dropped.
    void Halt() {
        {
            std::lock_guard lock(m_mutex);
            m_halt = true;
        }
        m_freed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        while (!m_chunks.empty()) {
            m_free.push_back(std::move(m_chunks.front()));
            m_chunks.pop_front();
        }
    }
    void Work() noexcept {
        for (;;) {
            std::unique_ptr<CChunk> chunk;
            {
                std::unique_lock lock(m_mutex);
                m_freed.wait(lock, [this] { return m_halt || !m_free.empty(); });
                if (m_halt)
                    return;
                chunk = std::move(m_free.back());
                m_free.pop_back();
            }
            chunk->size = 0;
            chunk->used = 0;
            chunk->last = false;
            chunk->outcome = 0;
            chunk->error.clear();
            chunk->failure = nullptr;
            try {
                while (chunk->size < kChunkSize) {
                    const std::int64_t got =
                        m_source->Read(chunk->text.get() + chunk->size, kChunkSize - chunk->size);
                    if (got <= 0) {
                        chunk->last = true;
                        chunk->outcome = got;
                        if (got < 0)
                            chunk->error = m_source->GetError();
                        break;
                    }
                    chunk->size += static_cast<std::size_t>(got);
                }
                chunk->consumed = m_source->GetConsumed();
            } catch (...) {
                chunk->last = true;
                chunk->outcome = -1;
                chunk->failure = std::current_exception();
            }
            const bool last = chunk->last;
            {
                std::lock_guard lock(m_mutex);
                m_chunks.push_back(std::move(chunk));
            }
            m_ready.notify_one();
            if (last)
                return;
        }
    }

    std::shared_ptr<CLogSource> m_source;         // read by the thread while it runs
    mutable std::mutex m_mutex;                   // all below
    std::condition_variable m_ready;              // a chunk was filled
    std::condition_variable m_freed;              // a chunk was given back, or the thread halts
    std::deque<std::unique_ptr<CChunk>> m_chunks; // filled, in the order of the text
    std::vector<std::unique_ptr<CChunk>> m_free;
    bool m_halt = false;
    std::uint64_t m_offset = 0;   // of the next byte that Read gives
    std::uint64_t m_consumed = 0; // the source's GetConsumed for the text given so far
    std::thread m_thread;
};

// `input` as text, or decompressed when its first bytes `head` show a
// compression; nothing, and `error` set, for a compression this build does
// not read.
std::unique_ptr<CLogSource> TextOf(std::unique_ptr<CLogSource> input, std::string_view head,
                                   std::error_code& error) {
    const Compression form = DetectCompression(head, true).value_or(Compression::None);
    if (form == Compression::None)
        return input;
    auto decompressor = MakeDecompressor(form);
    if (!decompressor) {
        error = MakeErrorCode(ReadFault::Unsupported);
        return nullptr;
    }
    return std::make_unique<CCompressedSource>(std::move(input), std::move(decompressor));
}

// A stream whose kind is decided by its first bytes once they come: until
// then, opening it waits for nothing.
class CDeferredSource final : public CLogSource {
public:
    explicit CDeferredSource(std::unique_ptr<CStreamSource> stream)
        : m_stream(stream.get()), m_source(std::move(stream)) {}

    std::int64_t Read(char* buffer, std::size_t count) override {
        if (m_stream) {
            // Only as many bytes as it takes to tell: a line typed at a
            // terminal is read at once.
            bool ended = false;
            while (!DetectCompression(m_head, ended)) {
                char bytes[kCompressionHeadBytes];
                const std::int64_t got =
                    m_stream->Read(bytes, kCompressionHeadBytes - m_head.size());
                if (got < 0) {
                    m_error = m_stream->GetError();
                    return got;
                }
                ended = got == 0;
                m_head.append(bytes, static_cast<std::size_t>(got));
            }
            const std::string head = m_head;
            m_stream->Unread(std::move(m_head));
            m_stream = nullptr;
            std::error_code error;
            m_source = TextOf(std::move(m_source), head, error);
            if (!m_source) {
                m_error = error;
                m_failed = true;
            }
        }
        if (m_failed)
            return -1;
        const std::int64_t got = m_source->Read(buffer, count);
        if (got == -1)
            m_error = m_source->GetError();
        return got;
    }
    bool Seek(std::uint64_t offset) override {
        if (m_failed)
            return false;
        if (m_source->Seek(offset))
            return true;
        m_error = m_source->GetError();
        return false;
    }
    std::optional<std::uint64_t> GetTextLength() const override { return std::nullopt; }
    std::uint64_t GetConsumed() const override { return m_source ? m_source->GetConsumed() : 0; }
    std::uint64_t GetSize() const override { return 0; }

private:
    CStreamSource* m_stream; // until its kind is known
    std::unique_ptr<CLogSource> m_source;
    std::string m_head;    // its first bytes, while they are gathered
    bool m_failed = false; // in a compression this build does not read
};

} // namespace

std::int64_t CLogSource::ReadAt(char*, std::size_t, std::uint64_t, std::error_code& error) const {
    error = std::make_error_code(std::errc::operation_not_supported);
    return -1;
}

std::unique_ptr<CLogSource>
CLogSource::Open(const std::string& path, const KeepWaiting* keepWaiting, std::error_code* error) {
    auto file = std::make_unique<CFile>();
    const auto fail = [&] {
        if (error)
            *error = file->GetError();
        return nullptr;
    };
    std::uint64_t length = 0;
    // A file whose size reads 0 may still hold text (the system's own files
    // such as those of /proc): it is read as a stream, to its end.
    if (path != "-" && file->Open(path, CFile::modeRead) && file->GetLength(length) && length > 0) {
        char head[kCompressionHeadBytes];
        std::int64_t got = 0;
        while (static_cast<std::uint64_t>(got) <
               std::min<std::uint64_t>(length, kCompressionHeadBytes)) {
            const std::int64_t n =
                file->Read(head + got, kCompressionHeadBytes - static_cast<std::size_t>(got));
            if (n < 0)
                return fail();
            if (n == 0)
                break;
            got += n;
        }
        if (!file->Seek(0))
            return fail();
        std::error_code unsupported;
        auto source = TextOf(std::make_unique<CPlainSource>(std::move(file), length),
                             std::string_view(head, static_cast<std::size_t>(got)), unsupported);
        if (!source && error)
            *error = unsupported;
        return source;
    }
    if (path != "-" && !file->IsOpen())
        return fail();
    // Standard input, or a named pipe or device: a stream.
    if (path == "-")
        file->OpenStandard(CFile::modeRead);
    return std::make_unique<CDeferredSource>(
        std::make_unique<CStreamSource>(std::move(file), keepWaiting));
}

std::shared_ptr<CLogSource> CLogSource::DecompressAhead(std::shared_ptr<CLogSource> source) {
    if (!source || !source->IsDecompressedFile())
        return source;
    return std::make_shared<CAheadSource>(std::move(source));
}

std::unique_ptr<CLogSource> CLogSource::OpenPlain(const std::string& path, std::uint64_t length,
                                                  std::error_code* error) {
    auto file = std::make_unique<CFile>();
    std::uint64_t now = 0;
    if (!file->Open(path, CFile::modeRead) || !file->GetLength(now)) {
        if (error)
            *error = file->GetError();
        return nullptr;
    }
    if (now < length) {
        if (error)
            *error = MakeErrorCode(ReadFault::Shrunk);
        return nullptr;
    }
    return std::make_unique<CPlainSource>(std::move(file), length);
}

} // namespace orvelle
