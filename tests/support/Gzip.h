// Writes gzip files for tests.
#pragma once

#include <string>
#include <zlib.h>

namespace orvelle::test {

// `text` compressed as one gzip member, or as several of about `memberSize` bytes each.
inline void WriteGzip(const std::string& path, const std::string& text,
                      std::size_t memberSize = std::string::npos) {
    std::string all;
    // Empty text still passes once, giving one empty member. Ten bytes with a `memberSize` of 4
    // start at 0, 4 and 8, for parts of 4, 4 and 2 bytes.
    for (std::size_t start = 0; start < text.size() || start == 0; start += memberSize) {
        const std::string part = text.substr(start, memberSize);
        z_stream stream{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
        // own.
        deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // The bound leaves room for the whole member, so one call with Z_FINISH can end it.
        std::string out(deflateBound(&stream, part.size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream.avail_in = static_cast<uInt>(part.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        all += out;
        if (memberSize == std::string::npos)
            break;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(all.data(), 1, all.size(), file);
    std::fclose(file);
}

} // namespace orvelle::test
