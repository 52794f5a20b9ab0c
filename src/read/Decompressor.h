// The compressed forms in which a log is read: told by their first bytes and
// decompressed step by step, each behind the same small interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace orvelle {

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// The most first bytes of a file that DetectCompression looks at.
constexpr std::size_t kCompressionHeadBytes = 10;

// The compression that the first bytes of a file show: a valid header of its
// form, not a bare magic number, so that text which merely starts with one is
// read as text. Nothing while `head` is too short to tell and more bytes may
// come (`complete` false).
std::optional<Compression> DetectCompression(std::string_view head, bool complete);

// Memory that a decompressor may take for its window or dictionary.
constexpr std::uint64_t kDecompressorMemoryLimit = std::uint64_t{128} << 20;

// Decompresses the streams of one form (gzip members, bzip2, xz or zstd
// streams) one after another.
class CDecompressor {
public:
    enum class State {
        Going,         // more to come
        StreamEnd,     // a stream ended and all of its text has been given out
        Damaged,       // the data cannot be decompressed
        TooMuchMemory, // the stream needs more than kDecompressorMemoryLimit
    };
    struct CStep {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        State state = State::Going;
    };

    virtual ~CDecompressor() = default;
    // Makes ready for a stream from its first byte: before the first one, after
    // each that ended, and to start again.
    virtual bool Restart() = 0;
    // Decompresses what it can of `in` into `out`; with no input, gives out
    // what it holds.
    virtual CStep Step(const char* in, std::size_t inSize, char* out, std::size_t outSize) = 0;
};

// The decompressor of `form`; nothing where this build does not read it.
std::unique_ptr<CDecompressor> MakeDecompressor(Compression form);

} // namespace orvelle
