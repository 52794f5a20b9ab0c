#include "read/LogSource.h"

#include "platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#ifdef ORVELLE_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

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

// One gzip member after another inflated into the caller's buffer: ISA-L's
// igzip where the build has it (about four times as fast as zlib on the
// logs of the benchmark), else zlib. Next reads from `in` and writes to
// `out`, moving both on.
struct CInflateStep {
    const unsigned char* in = nullptr;
    std::size_t inLeft = 0;
    unsigned char* out = nullptr;
    std::size_t outLeft = 0;
};
enum class InflateResult { Going, MemberEnd, Damaged };

#ifdef ORVELLE_HAVE_ISAL
class CInflater {
public:
    CInflater() { Reset(); }
    bool IsReady() const noexcept { return true; }
    void Reset() noexcept {
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_GZIP;
    }
    InflateResult Next(CInflateStep& step) noexcept {
        m_state.next_in = const_cast<std::uint8_t*>(step.in);
        m_state.avail_in = static_cast<std::uint32_t>(step.inLeft);
        m_state.next_out = step.out;
        m_state.avail_out = static_cast<std::uint32_t>(step.outLeft);
        const int result = isal_inflate(&m_state);
        step.in = m_state.next_in;
        step.inLeft = m_state.avail_in;
        step.out = m_state.next_out;
        step.outLeft = m_state.avail_out;
        if (result < 0)
            return InflateResult::Damaged;
        return m_state.block_state == ISAL_BLOCK_FINISH ? InflateResult::MemberEnd
                                                        : InflateResult::Going;
    }

private:
    inflate_state m_state{};
};
#else
class CInflater {
public:
    CInflater() {
        m_stream.zalloc = Z_NULL;
        m_stream.zfree = Z_NULL;
        m_stream.opaque = Z_NULL;
        m_ready = inflateInit2(&m_stream, 15 + 16) == Z_OK;
    }
    ~CInflater() {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    CInflater(const CInflater&) = delete;
    CInflater& operator=(const CInflater&) = delete;
    bool IsReady() const noexcept { return m_ready; }
    void Reset() noexcept { m_ready = m_ready && inflateReset(&m_stream) == Z_OK; }
    InflateResult Next(CInflateStep& step) noexcept {
        if (!m_ready)
            return InflateResult::Damaged;
        m_stream.next_in = const_cast<Bytef*>(step.in);
        m_stream.avail_in = static_cast<uInt>(step.inLeft);
        m_stream.next_out = step.out;
        m_stream.avail_out = static_cast<uInt>(step.outLeft);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        step.in = m_stream.next_in;
        step.inLeft = m_stream.avail_in;
        step.out = m_stream.next_out;
        step.outLeft = m_stream.avail_out;
        if (result == Z_STREAM_END)
            return InflateResult::MemberEnd;
        return result == Z_OK || result == Z_BUF_ERROR ? InflateResult::Going
                                                       : InflateResult::Damaged;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};
#endif

// gzip data from another source, decompressed on the fly. Members written one
// after another are read as one text; trailing zero padding is allowed.
class CGzipSource final : public CLogSource {
public:
    explicit CGzipSource(std::unique_ptr<CLogSource> input)
        : m_input(std::move(input)), m_buffer(kInputBuffer) {}

    std::int64_t Read(char* buffer, std::size_t count) override {
        if (!m_inflater.IsReady() || m_broken)
            return Broken();
        count = std::min<std::size_t>(count, 1u << 30);
        m_step.out = reinterpret_cast<unsigned char*>(buffer);
        m_step.outLeft = count;
        while (m_step.outLeft == count) {
            if (m_step.inLeft == 0) {
                const std::int64_t got = m_input->Read(m_buffer.data(), m_buffer.size());
                if (got == kInterrupted)
                    return got; // nothing decompressed yet in this call
                if (got < 0)
                    return Broken(m_input->GetError());
                if (got == 0)
                    return m_betweenMembers ? 0 : Broken(); // cut off inside a member
                m_step.in = reinterpret_cast<const unsigned char*>(m_buffer.data());
                m_step.inLeft = static_cast<std::size_t>(got);
            }
            if (m_betweenMembers) {
                // Zero bytes after the last member are padding, not data.
                while (m_step.inLeft > 0 && *m_step.in == 0) {
                    ++m_step.in;
                    --m_step.inLeft;
                }
                if (m_step.inLeft == 0)
                    continue;
                m_inflater.Reset();
                m_betweenMembers = false;
            }
            switch (m_inflater.Next(m_step)) {
            case InflateResult::MemberEnd:
                m_betweenMembers = true;
                break;
            case InflateResult::Damaged:
                return Broken();
            case InflateResult::Going:
                break;
            }
        }
        const auto got = static_cast<std::int64_t>(count - m_step.outLeft);
        m_offset += static_cast<std::uint64_t>(got);
        return got;
    }

    bool Seek(std::uint64_t offset) override {
        if (offset < m_offset) {
            // Back: decompress again from the start.
            if (!m_input->Seek(0)) {
                m_error = m_input->GetError();
                return false;
            }
            m_inflater.Reset();
            m_step = CInflateStep();
            m_betweenMembers = true;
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

private:
    std::int64_t Broken(std::error_code error = MakeErrorCode(ReadFault::Damaged)) {
        if (!m_broken)
            m_error = error;
        m_broken = true;
        return -1;
    }

    std::unique_ptr<CLogSource> m_input;
    std::vector<char> m_buffer;
    CInflater m_inflater;
    CInflateStep m_step; // the input not inflated yet
    bool m_broken = false;
    bool m_betweenMembers = true; // no member started yet: an empty input is an empty text
    std::uint64_t m_offset = 0;
};

// The bytes that decide whether a log is compressed.
constexpr std::size_t kHeaderBytes = 4;

// Whether a file's first bytes begin a gzip member: the magic, the deflate
// method and no reserved flag. Text that happens to start with the magic is
// read as text.
bool IsGzipHeader(const char* bytes, std::size_t count) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    return count >= kHeaderBytes && byte(0) == 0x1f && byte(1) == 0x8b && byte(2) == 8 &&
           (byte(3) & 0xe0) == 0;
}

// A stream whose kind is decided by its first bytes once they come: until
// then, opening it waits for nothing.
class CDeferredSource final : public CLogSource {
public:
    explicit CDeferredSource(std::unique_ptr<CStreamSource> stream)
        : m_stream(stream.get()), m_source(std::move(stream)) {}

    std::int64_t Read(char* buffer, std::size_t count) override {
        if (m_stream) {
            while (m_head.size() < kHeaderBytes) {
                char bytes[kHeaderBytes];
                const std::int64_t got = m_stream->Read(bytes, kHeaderBytes - m_head.size());
                if (got < 0) {
                    m_error = m_stream->GetError();
                    return got;
                }
                if (got == 0)
                    break;
                m_head.append(bytes, static_cast<std::size_t>(got));
            }
            const bool gzip = IsGzipHeader(m_head.data(), m_head.size());
            m_stream->Unread(std::move(m_head));
            m_stream = nullptr;
            if (gzip)
                m_source = std::make_unique<CGzipSource>(std::move(m_source));
        }
        const std::int64_t got = m_source->Read(buffer, count);
        if (got == -1)
            m_error = m_source->GetError();
        return got;
    }
    bool Seek(std::uint64_t offset) override {
        if (m_source->Seek(offset))
            return true;
        m_error = m_source->GetError();
        return false;
    }
    std::optional<std::uint64_t> GetTextLength() const override { return std::nullopt; }
    std::uint64_t GetConsumed() const override { return m_source->GetConsumed(); }
    std::uint64_t GetSize() const override { return 0; }

private:
    CStreamSource* m_stream; // until its kind is known
    std::unique_ptr<CLogSource> m_source;
    std::string m_head; // its first bytes, while they are gathered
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
        char head[kHeaderBytes];
        std::int64_t got = 0;
        while (static_cast<std::uint64_t>(got) < std::min<std::uint64_t>(length, kHeaderBytes)) {
            const std::int64_t n =
                file->Read(head + got, kHeaderBytes - static_cast<std::size_t>(got));
            if (n < 0)
                return fail();
            if (n == 0)
                break;
            got += n;
        }
        if (!file->Seek(0))
            return fail();
        auto source = std::make_unique<CPlainSource>(std::move(file), length);
        if (IsGzipHeader(head, static_cast<std::size_t>(got)))
            return std::make_unique<CGzipSource>(std::move(source));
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

} // namespace orvelle
