/*
 * Recognises gzip, bzip2, xz and zstd data by its first bytes and decodes it through one step
 * interface laid over the library of each form. Detection runs every header check on the same
 * bytes and merges their three-valued answers, and the form it finds selects the decoder object. A
 * decoder is restarted before each stream and then stepped, the caller moving its buffers on by
 * the consumed and produced counts until a step tells an end or a failure. Build switches choose
 * between ISA-L and zlib for gzip and can leave out the other three decoders, while detection
 * still knows all four forms.
 */
#include "read/Decompressor.h"

#include <algorithm>
#ifdef ORVELLE_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#ifndef ORVELLE_NO_BZIP2_XZ_ZSTD
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>
#endif

namespace orvelle {

namespace {

// Maybe means that the bytes at hand all fit but end before the header does.
enum class Fit { No, Maybe, Yes };

// Whether `head` fits a header of `length` bytes whose byte i must satisfy
// `byteFits(i, byte)`.
template <class ByteFits>
Fit FitsHeader(std::string_view head, std::size_t length, ByteFits byteFits) {
    // Bytes are judged in order, so a wrong byte settles the matter however short the head is: of
    // a ten-byte bzip2 header, "BZ" gives Maybe at i = 2, while "BZx" gives No there. An empty
    // head gives Maybe.
    for (std::size_t i = 0; i < length; ++i) {
        if (i >= head.size())
            return Fit::Maybe;
        if (!byteFits(i, static_cast<unsigned char>(head[i])))
            return Fit::No;
    }
    return Fit::Yes;
}

// The bytes `bytes` at the start of a header.
template <std::size_t N> Fit FitsBytes(std::string_view head, const unsigned char (&bytes)[N]) {
    return FitsHeader(head, N, [&](std::size_t i, unsigned char b) { return b == bytes[i]; });
}

Fit Either(Fit a, Fit b) {
    // Yes outranks Maybe and Maybe outranks No, so a header stays undecided as long as one of its
    // variants may still fit.
    if (a == Fit::Yes || b == Fit::Yes)
        return Fit::Yes;
    return a == Fit::Maybe || b == Fit::Maybe ? Fit::Maybe : Fit::No;
}

// A gzip member: the magic, the deflate method, no reserved flag.
Fit GzipFit(std::string_view head) {
    return FitsHeader(head, 4, [](std::size_t i, unsigned char b) {
        constexpr unsigned char kStart[] = {0x1f, 0x8b, 8};
        // The mask 0xe0 takes the three reserved top bits of the flags byte: 0x08, a stored file
        // name, passes, and 0x20 does not.
        return i < 3 ? b == kStart[i] : (b & 0xe0) == 0;
    });
}

// "BZh", the block size 1 to 9, then the magic of a block or of the end.
Fit Bzip2Fit(std::string_view head) {
    // Three letters, the size digit and six magic bytes make ten, the longest header checked here
    // and the value of kCompressionHeadBytes; a longer check needs that constant raised too.
    const auto after = [&](const unsigned char(&magic)[6]) {
        return FitsHeader(head, 10, [&](std::size_t i, unsigned char b) {
            constexpr unsigned char kStart[] = {'B', 'Z', 'h'};
            if (i < 3)
                return b == kStart[i];
            return i == 3 ? b >= '1' && b <= '9' : b == magic[i - 4];
        });
    };
    constexpr unsigned char kBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    // An empty bzip2 stream has no block and goes from the size digit straight to this end magic,
    // so testing for kBlock alone would miss it.
    constexpr unsigned char kEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    return Either(after(kBlock), after(kEnd));
}

// The xz magic and stream flags of a known check.
Fit XzFit(std::string_view head) {
    return FitsHeader(head, 8, [](std::size_t i, unsigned char b) {
        // Six bytes of magic and the first stream flags byte, which must be zero; the eighth byte
        // names the check.
        constexpr unsigned char kMagic[] = {0xfd, '7', 'z', 'X', 'Z', 0, 0};
        if (i < 7)
            return b == kMagic[i];
        return b == 0x00 || b == 0x01 || b == 0x04 || b == 0x0a; // none, CRC32, CRC64, SHA-256
    });
}

// A zstd frame with its reserved bit clear, or a skippable frame.
Fit ZstdFit(std::string_view head) {
    const Fit frame = FitsHeader(head, 5, [](std::size_t i, unsigned char b) {
        constexpr unsigned char kMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
        return i < 4 ? b == kMagic[i] : (b & 0x08) == 0;
    });
    // Skippable frames have sixteen magic numbers, differing in the low half of the first byte, so
    // 0x50 to 0x5f all pass.
    const Fit skippable = FitsHeader(head, 4, [](std::size_t i, unsigned char b) {
        constexpr unsigned char kMagic[] = {0x50, 0x2a, 0x4d, 0x18};
        return i == 0 ? (b & 0xf0) == 0x50 : b == kMagic[i];
    });
    return Either(frame, skippable);
}

// The zlib, bzip2 and ISA-L interfaces count bytes in 32 bits. Without this cap of 1 GiB a buffer
// of exactly 4 GiB would be cast to a length of 0. What lies beyond the cap is simply not
// consumed, and the caller offers it again.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

#ifdef ORVELLE_HAVE_ISAL
// ISA-L's igzip: about four times as fast as zlib on the logs of the benchmark.
class CGzipDecompressor final : public CDecompressor {
public:
    CGzipDecompressor() { Restart(); }
    bool Restart() override {
        isal_inflate_init(&m_state);
        isal_gzip_header_init(&m_header);
        // The member's header is read on its own, into a header record that
        // lasts from one step to the next (inflating with the header reads
        // state that it never set where a header comes in two parts), then
        // the data, whose trailer is checked.
        m_state.crc_flag = ISAL_GZIP_NO_HDR_VER;
        m_headerRead = false;
        return true;
    }
    CStep Step(const char* in, std::size_t inSize, char* out, std::size_t outSize) override {
        m_state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in));
        m_state.avail_in = static_cast<std::uint32_t>(std::min(inSize, kMostAtOnce));
        m_state.next_out = reinterpret_cast<std::uint8_t*>(out);
        m_state.avail_out = static_cast<std::uint32_t>(std::min(outSize, kMostAtOnce));
        // The library counts these down as it works, so the differences afterwards are the bytes
        // taken and given out.
        const std::uint32_t inBefore = m_state.avail_in, outBefore = m_state.avail_out;
        if (!m_headerRead) {
            const int header = isal_read_gzip_header(&m_state, &m_header);
            // The header goes on past this input. The bytes read so far count as consumed, and
            // since m_headerRead stays false the next step carries on with the same header record.
            if (header == ISAL_END_INPUT)
                return {inBefore - m_state.avail_in, 0, State::Going};
            if (header != ISAL_DECOMP_OK)
                return {inBefore - m_state.avail_in, 0, State::Damaged};
            m_headerRead = true;
        }
        const int result = isal_inflate(&m_state);
        CStep step{inBefore - m_state.avail_in, outBefore - m_state.avail_out, State::Going};
        // Only negative results are errors; the positive ones, such as running out of input, leave
        // the step at Going.
        if (result < 0)
            step.state = State::Damaged;
        else if (m_state.block_state == ISAL_BLOCK_FINISH) // and all of it given out
            step.state = State::StreamEnd;
        return step;
    }

private:
    inflate_state m_state{};
    isal_gzip_header m_header{};
    bool m_headerRead = false;
};
#else
class CGzipDecompressor final : public CDecompressor {
public:
    // 15 is the largest deflate window, 32 KiB, and the added 16 makes zlib expect a gzip header
    // and trailer rather than its own.
    CGzipDecompressor() { m_ready = inflateInit2(&m_stream, 15 + 16) == Z_OK; }
    ~CGzipDecompressor() override {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    bool Restart() override { return m_ready && inflateReset(&m_stream) == Z_OK; }
    CStep Step(const char* in, std::size_t inSize, char* out, std::size_t outSize) override {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        m_stream.avail_in = static_cast<uInt>(std::min(inSize, kMostAtOnce));
        m_stream.next_out = reinterpret_cast<Bytef*>(out);
        m_stream.avail_out = static_cast<uInt>(std::min(outSize, kMostAtOnce));
        const uInt inBefore = m_stream.avail_in, outBefore = m_stream.avail_out;
        // Z_BUF_ERROR only says that no progress was possible, for want of input or of room, so
        // below it counts as Going and not as damage.
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        CStep step{inBefore - m_stream.avail_in, outBefore - m_stream.avail_out, State::Going};
        if (result == Z_STREAM_END)
            step.state = State::StreamEnd;
        else if (result == Z_MEM_ERROR)
            step.state = State::TooMuchMemory;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            step.state = State::Damaged;
        return step;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};
#endif

#ifndef ORVELLE_NO_BZIP2_XZ_ZSTD

class CBzip2Decompressor final : public CDecompressor {
public:
    ~CBzip2Decompressor() override { End(); }
    // bzlib has no call to reset a stream, so the old one is freed and a new one set up from a
    // zeroed record, whose null allocators select the library's own. Nothing is set up before the
    // first Restart.
    bool Restart() override {
        End();
        m_stream = bz_stream{};
        m_ready = BZ2_bzDecompressInit(&m_stream, 0, 0) == BZ_OK;
        return m_ready;
    }
    CStep Step(const char* in, std::size_t inSize, char* out, std::size_t outSize) override {
        m_stream.next_in = const_cast<char*>(in);
        m_stream.avail_in = static_cast<unsigned>(std::min(inSize, kMostAtOnce));
        m_stream.next_out = out;
        m_stream.avail_out = static_cast<unsigned>(std::min(outSize, kMostAtOnce));
        const unsigned inBefore = m_stream.avail_in, outBefore = m_stream.avail_out;
        // Without a successful Restart the library is not called, and the step comes back as
        // Damaged with both counts 0.
        const int result = m_ready ? BZ2_bzDecompress(&m_stream) : BZ_PARAM_ERROR;
        CStep step{inBefore - m_stream.avail_in, outBefore - m_stream.avail_out, State::Going};
        if (result == BZ_STREAM_END)
            step.state = State::StreamEnd;
        else if (result == BZ_MEM_ERROR)
            step.state = State::TooMuchMemory;
        else if (result != BZ_OK)
            step.state = State::Damaged;
        return step;
    }

private:
    void End() {
        if (m_ready)
            BZ2_bzDecompressEnd(&m_stream);
        // Cleared so that the destructor does not free the stream a second time when the set-up in
        // Restart has failed after End.
        m_ready = false;
    }

    bz_stream m_stream{};
    bool m_ready = false;
};

class CXzDecompressor final : public CDecompressor {
public:
    // The initial value LZMA_STREAM_INIT makes this valid even when Restart was never called.
    // Restart needs no such call, since liblzma can set up a decoder again on a stream already in
    // use.
    ~CXzDecompressor() override { lzma_end(&m_stream); }
    bool Restart() override {
        // Each stream on its own; the padding between them is skipped as zeros.
        m_ready = lzma_stream_decoder(&m_stream, kDecompressorMemoryLimit, 0) == LZMA_OK;
        return m_ready;
    }
    CStep Step(const char* in, std::size_t inSize, char* out, std::size_t outSize) override {
        m_stream.next_in = reinterpret_cast<const std::uint8_t*>(in);
        // liblzma counts in size_t, so kMostAtOnce is not needed here.
        m_stream.avail_in = inSize;
        m_stream.next_out = reinterpret_cast<std::uint8_t*>(out);
        m_stream.avail_out = outSize;
        // LZMA_RUN never announces the end of the input, so a truncated stream does not end in
        // StreamEnd; it stays at Going, and the caller has to notice that the input ran out.
        const lzma_ret result = m_ready ? lzma_code(&m_stream, LZMA_RUN) : LZMA_PROG_ERROR;
        CStep step{inSize - m_stream.avail_in, outSize - m_stream.avail_out, State::Going};
        if (result == LZMA_STREAM_END)
            step.state = State::StreamEnd;
        else if (result == LZMA_MEMLIMIT_ERROR || result == LZMA_MEM_ERROR)
            step.state = State::TooMuchMemory;
        else if (result != LZMA_OK && result != LZMA_BUF_ERROR)
            step.state = State::Damaged;
        return step;
    }

private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_ready = false;
};

class CZstdDecompressor final : public CDecompressor {
public:
    // The limit is given as a power of two: 2^27 bytes are 128 MiB, the same as 128 << 20 in
    // kDecompressorMemoryLimit, so the two must be changed together.
    CZstdDecompressor() : m_context(ZSTD_createDCtx()) {
        // The window a frame may ask for, as kDecompressorMemoryLimit allows.
        m_ready = m_context != nullptr &&
                  !ZSTD_isError(ZSTD_DCtx_setParameter(m_context, ZSTD_d_windowLogMax, 27));
    }
    ~CZstdDecompressor() override { ZSTD_freeDCtx(m_context); }
    bool Restart() override {
        // Resetting the session alone drops a frame left unfinished or failed but keeps the window
        // limit set in the constructor.
        return m_ready && !ZSTD_isError(ZSTD_DCtx_reset(m_context, ZSTD_reset_session_only));
    }
    CStep Step(const char* in, std::size_t inSize, char* out, std::size_t outSize) override {
        ZSTD_inBuffer input{in, inSize, 0};
        ZSTD_outBuffer output{out, outSize, 0};
        CStep step;
        if (!m_ready) {
            step.state = State::Damaged;
            return step;
        }
        // Both positions start at 0, so afterwards they are the counts of this step. A positive
        // result means that the frame is not finished and leaves the state at Going.
        const std::size_t result = ZSTD_decompressStream(m_context, &output, &input);
        step.consumed = input.pos;
        step.produced = output.pos;
        if (ZSTD_isError(result)) {
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
            step.state = code == ZSTD_error_frameParameter_windowTooLarge ||
                                 code == ZSTD_error_memory_allocation
                             ? State::TooMuchMemory
                             : State::Damaged;
        } else if (result == 0) {
            step.state = State::StreamEnd; // the frame is decoded and given out
        }
        return step;
    }

private:
    ZSTD_DCtx* m_context;
    bool m_ready = false;
};

#endif

} // namespace

// The order of the forms does not matter, since their first bytes differ and at most one can be
// Yes. Ten bytes always decide.
std::optional<Compression> DetectCompression(std::string_view head, bool complete) {
    const struct {
        Fit fit;
        Compression form;
    } forms[] = {
        {GzipFit(head), Compression::Gzip},
        {Bzip2Fit(head), Compression::Bzip2},
        {XzFit(head), Compression::Xz},
        {ZstdFit(head), Compression::Zstd},
    };
    bool undecided = false;
    for (const auto& form : forms) {
        if (form.fit == Fit::Yes)
            return form.form;
        undecided = undecided || form.fit == Fit::Maybe;
    }
    // With the two bytes "BZ" bzip2 is still Maybe: the answer is nothing while more may come, and
    // None once the file is known to end there. An empty file, complete, is likewise None.
    if (undecided && !complete)
        return std::nullopt;
    return Compression::None;
}

std::unique_ptr<CDecompressor> MakeDecompressor(Compression form) {
    switch (form) {
    case Compression::Gzip:
        return std::make_unique<CGzipDecompressor>();
#ifndef ORVELLE_NO_BZIP2_XZ_ZSTD
    case Compression::Bzip2:
        return std::make_unique<CBzip2Decompressor>();
    case Compression::Xz:
        return std::make_unique<CXzDecompressor>();
    case Compression::Zstd:
        return std::make_unique<CZstdDecompressor>();
#endif
    // Reached for None and for the forms this build leaves out, which DetectCompression may still
    // report, so the caller must be ready for a null pointer.
    default:
        return nullptr;
    }
}

} // namespace orvelle
