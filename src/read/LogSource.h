// Where the text of one log file comes from: a plain file, standard input, or
// either of them compressed with gzip, bzip2, xz or zstd (recognised by a valid
// header of the form, read/Decompressor.h).
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace orvelle {

class CLogSource {
public:
    virtual ~CLogSource() = default;

    // Called now and then while a stream gives no data; false gives up the
    // wait, and the read reports kInterrupted.
    using KeepWaiting = std::function<bool()>;
    // Read's result when the wait for data was given up.
    static constexpr std::int64_t kInterrupted = -2;
    // How long a stream is watched for data between two calls of KeepWaiting.
    static constexpr int kWaitSliceMs = 20;

    // Opens `path` ("-": standard input) and picks the kind of source from its
    // first bytes; a stream, which may give no data for a long time, is looked
    // at on its first Read instead. `keepWaiting`, which may be empty, must
    // outlive the source. Nothing when it cannot be opened, and then `error`
    // (when given) tells why.
    static std::unique_ptr<CLogSource> Open(const std::string& path,
                                            const KeepWaiting* keepWaiting = nullptr,
                                            std::error_code* error = nullptr);
    // Opens the plain file at `path` again, read up to `length`, the length
    // it had when it was first opened; nothing when it is shorter now
    // (ReadFault::Shrunk) or cannot be opened.
    static std::unique_ptr<CLogSource> OpenPlain(const std::string& path, std::uint64_t length,
                                                 std::error_code* error);

    // `source` decompressed on a thread of its own a few chunks ahead of its
    // reads, where it is the decompressed text of a file (a stream is left
    // as it is: waiting for it belongs to the thread that reads). Its reads
    // then copy text that is ready, beside the decompression of more.
    static std::shared_ptr<CLogSource> DecompressAhead(std::shared_ptr<CLogSource> source);
    // Whether the text is decompressed from a file here, which
    // DecompressAhead then takes.
    virtual bool IsDecompressedFile() const { return false; }

    // Reads up to `count` bytes of text: the number read, 0 at the end, -1 on
    // failure (a read error, damaged compressed data, or a file that ended
    // before the length it had when it was opened), kInterrupted when the
    // wait for data was given up (a later Read may go on).
    virtual std::int64_t Read(char* buffer, std::size_t count) = 0;
    // Where the text is the file itself (GetTextLength): reads up to `count`
    // bytes of it from `offset` on, on any thread and beside Read. The number
    // read is less than asked at the end of the text, or where the file now
    // ends before it or fails after some bytes; it is -1 where it fails at
    // once. Where it fails, `error` tells why. Other sources always fail.
    virtual std::int64_t ReadAt(char* buffer, std::size_t count, std::uint64_t offset,
                                std::error_code& error) const;
    // Makes the next Read start at text offset `offset`; false when the
    // source cannot go there.
    virtual bool Seek(std::uint64_t offset) = 0;
    // The length of the text, when known in advance.
    virtual std::optional<std::uint64_t> GetTextLength() const = 0;
    // Bytes of the file itself read so far, and its size (0 when unknown), for
    // progress displays.
    virtual std::uint64_t GetConsumed() const = 0;
    virtual std::uint64_t GetSize() const = 0;

    // Why the last Read that returned -1, or Seek that returned false, failed.
    const std::error_code& GetError() const noexcept { return m_error; }

protected:
    std::error_code m_error;
};

} // namespace orvelle
