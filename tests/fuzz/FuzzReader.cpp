// ReadLine and Seek sequences on any file, checked step by step against the
// reference line reader (tests/model): CR LF, a lone CR and a lone LF each end
// a line, and so does the end of the file.
//
// Input: one byte for the padding put before the rest (top bit: any padding), one byte for the
// number of operations (its top bit: read the file gzip-compressed), the
// operations, and the file's own bytes. The paddings put the interesting
// bytes where the reader's buffer is refilled or has to grow.
#include "fuzz/FuzzSupport.h"
#include "model/ReferenceLog.h"
#include "read/LogFile.h"

#include <vector>
#include <zlib.h>

namespace orvelle::fuzz {

namespace {

// Only with the top bit set, so that most inputs stay small and fast.
std::string Padding(std::uint8_t choice) {
    const std::size_t shift = (choice >> 2) & 31;
    switch (choice & 0x80 ? choice & 3 : 0) {
    case 1: // one line that runs over the first refill
        return std::string(kReaderBuffer - 32 + shift, 'x');
    case 2: { // short lines with every kind of line end up to the first refill
        const std::string pattern = "ab\r\nc\rd\n\r\n\n\r";
        std::string padding;
        while (padding.size() < kReaderBuffer - 32 + shift)
            padding += pattern;
        padding.resize(kReaderBuffer - 32 + shift);
        return padding;
    }
    case 3: // a line longer than two buffers
        return std::string(2 * kReaderBuffer + 1000 + shift, 'y');
    default:
        return {};
    }
}

std::string Gzip(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace

int FuzzReader(const std::uint8_t* data, std::size_t size) {
    CInput input(data, size);
    const std::string padding = Padding(input.Byte());
    const std::uint8_t header = input.Byte();
    const bool compressed = (header & 0x80) != 0;
    std::vector<std::uint8_t> operations(header & 0x7F);
    for (auto& operation : operations)
        operation = input.Byte();
    const std::string bytes = padding + std::string(input.Rest());

    // A plain file that happens to begin like gzip data is read as such: its
    // text is not its bytes, so only the absence of faults is checked.
    const bool plainLooksCompressed =
        !compressed && bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
    const std::string path = ScratchPath("reader.log");
    WriteBytes(path, compressed ? Gzip(bytes) : bytes);

    CLogFile file;
    FUZZ_CHECK(file.Open(path), "open");
    if (!file.IsOpen())
        return 0;
    if (plainLooksCompressed) {
        for (std::size_t i = 0; i <= bytes.size() && !file.Failed() && file.HasMoreText(); ++i)
            file.ReadLine();
        return 0;
    }

    // A file whose size reads 0 is read as a stream, which cannot seek: an
    // empty log has no line, and no position but its start.
    if (bytes.empty()) {
        FUZZ_CHECK(!file.HasMoreText() && file.ReadLine().empty() && file.GetPosition() == 0 &&
                       !file.Failed(),
                   "an empty log");
        return 0;
    }

    model::CReferenceLog reference(bytes);
    const std::string shown = Printable(bytes.substr(padding.size()));
    std::vector<std::uint64_t> reported{0};
    std::size_t step = 0;
    const auto check = [&](const std::string& what) {
        FUZZ_CHECK(file.GetPosition() == reference.GetPosition(),
                   what + " at step " + std::to_string(step) + ": position " +
                       std::to_string(file.GetPosition()) + ", not " +
                       std::to_string(reference.GetPosition()) + " in " + shown);
        FUZZ_CHECK(!file.Failed(), what + " at step " + std::to_string(step) + " in " + shown);
        FUZZ_CHECK(file.HasMoreText() == (reference.GetPosition() < reference.GetLength()),
                   what + " at step " + std::to_string(step) + " in " + shown);
    };
    const auto readLine = [&] {
        const std::string expected = reference.ReadLine();
        const std::string actual(file.ReadLine());
        FUZZ_CHECK(actual == expected, "ReadLine at step " + std::to_string(step) + " gives " +
                                           Printable(actual) + ", not " + Printable(expected) +
                                           " in " + shown);
        check("ReadLine");
        reported.push_back(file.GetPosition());
    };

    for (const std::uint8_t operation : operations) {
        ++step;
        const std::uint64_t argument = operation >> 2;
        switch (operation & 3) {
        case 0:
            readLine();
            break;
        case 1: // back to a position reported earlier, as the look-ahead does
            reference.Seek(reported[argument % reported.size()]);
            file.Seek(reported[argument % reported.size()]);
            check("Seek back");
            break;
        case 2: { // anywhere near the end of the padding, also inside a line
            const std::uint64_t base = padding.size() >= 16 ? padding.size() - 16 : 0;
            reference.Seek(base + argument);
            file.Seek(base + argument);
            check("Seek");
            break;
        }
        case 3: // beyond the end
            reference.Seek(bytes.size() + argument);
            file.Seek(bytes.size() + argument);
            check("Seek beyond the end");
            break;
        }
    }
    // On to the end; every line moves the position forward.
    for (std::size_t lines = 0; reference.GetPosition() < reference.GetLength(); ++lines) {
        ++step;
        readLine();
        if (lines > bytes.size() || file.Failed())
            break;
    }
    // At the end: an empty text, nothing read, the position unchanged.
    const std::uint64_t end = file.GetPosition();
    FUZZ_CHECK(file.ReadLine().empty() && file.GetPosition() == end, shown);
    file.Close();
    FUZZ_CHECK(!file.IsOpen(), shown);
    return 0;
}

} // namespace orvelle::fuzz

ORVELLE_FUZZ_ENTRY(orvelle::fuzz::FuzzReader)
