/*
 * Sends broken checks to one replaceable handler, and gives the targets scratch files and readable
 * dumps of bytes. The handler and the scratch folder are created on first use and then shared by
 * the whole process, so a handler must be set before the checks it is to receive. A failed write
 * is reported through that same handler.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace orvelle::fuzz {

namespace {

FailureHandler& Handler() {
    static FailureHandler handler = [](const std::string& what) {
        std::fprintf(stderr, "broken check: %s\n", what.c_str());
        std::abort();
    };
    return handler;
}

class CScratch {
public:
    CScratch() {
        // mkdtemp overwrites the six X's in place, so it needs a writable string.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvelle-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern;
    }
    ~CScratch() {
        // With an error code given, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

void SetFailureHandler(FailureHandler handler) {
    Handler() = std::move(handler);
}

// Returns when the handler does, so callers must cope with going on after a broken check.
void Fail(const char* file, int line, const std::string& what) {
    Handler()(std::string(file) + ":" + std::to_string(line) + ": " + what);
}

std::string ScratchPath(const std::string& name) {
    static const CScratch scratch;
    return (scratch.Path() / name).string();
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Fail(__FILE__, __LINE__, "cannot write " + path);
}

// A file that cannot be opened reads as empty; Exists tells the two cases apart.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string Printable(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < 200; ++i) {
        // Unsigned, since a negative char would be sign-extended and byte 0xE9 would not print as
        // \xe9.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    out += bytes.size() > 200 ? "\"... (" + std::to_string(bytes.size()) + " bytes)" : "\"";
    return out;
}

} // namespace orvelle::fuzz
