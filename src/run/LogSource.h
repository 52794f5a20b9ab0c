// Where the text of one log file comes from: a plain file, standard input, or
// either of them compressed with gzip (recognised by its magic bytes).
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace orvelle {

class CLogSource {
public:
    virtual ~CLogSource() = default;

    // Opens `path` ("-": standard input) and picks the kind of source from its
    // first bytes. Nothing when it cannot be opened, and then `error` (when
    // given) tells why.
    static std::unique_ptr<CLogSource> Open(const std::string& path,
                                            std::error_code* error = nullptr);

    // Reads up to `count` bytes of text: the number read, 0 at the end, -1 on
    // failure (a read error, damaged compressed data, or a file that ended
    // before the length it had when it was opened).
    virtual std::int64_t Read(char* buffer, std::size_t count) = 0;
    // Makes the next Read start at text offset `offset`; false when the
    // source cannot go there.
    virtual bool Seek(std::uint64_t offset) = 0;
    // The length of the text, when known in advance.
    virtual std::optional<std::uint64_t> GetTextLength() const = 0;
    // Bytes of the file itself read so far, and its size (0 when unknown), for
    // progress displays.
    virtual std::uint64_t GetConsumed() const = 0;
    virtual std::uint64_t GetSize() const = 0;

    // Why the last Read that returned -1 failed.
    const std::error_code& GetError() const noexcept { return m_error; }

protected:
    std::error_code m_error;
};

} // namespace orvelle
