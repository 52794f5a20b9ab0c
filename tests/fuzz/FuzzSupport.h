// Shared pieces of the fuzz targets. Each target takes any bytes, checks what
// must hold for them and returns 0. Built with libFuzzer, a broken check
// aborts, so that libFuzzer keeps the input; the regression test replays the
// kept inputs with a handler that reports each broken check as a failure.
#pragma once

#include "read/LogFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvelle::fuzz {

// Every operation of CLogLine on the input as one line.
int FuzzLogLine(const std::uint8_t* data, std::size_t size);
// A whole analysis run on the input as a log, with settings from its first bytes.
int FuzzRun(const std::uint8_t* data, std::size_t size);
// ReadLine and Seek sequences on the input as a file.
int FuzzReader(const std::uint8_t* data, std::size_t size);

// Receives every broken check; by default it is printed and the process aborts.
using FailureHandler = std::function<void(const std::string& what)>;
void SetFailureHandler(FailureHandler handler);
void Fail(const char* file, int line, const std::string& what);

// A folder of this process for the targets' files, removed at exit.
std::string ScratchPath(const std::string& name);
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Bytes shown readably in a failure message, cut after 200.
std::string Printable(std::string_view bytes);

// Reads the input front to back; past its end every byte reads as 0.
class CInput {
public:
    CInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() noexcept { return m_used < m_size ? m_data[m_used++] : 0; }
    // The rest of the input.
    std::string_view Rest() noexcept {
        const std::size_t from = m_used < m_size ? m_used : m_size;
        m_used = m_size;
        return {reinterpret_cast<const char*>(m_data) + from, m_size - from};
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

// Lengths around the log reader's buffer, where refills happen.
constexpr std::size_t kReaderBuffer = CLogFile::kBufferSize;

} // namespace orvelle::fuzz

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::orvelle::fuzz::Fail(__FILE__, __LINE__, std::string(#condition) + ": " + (what));    \
    } while (0)

// The libFuzzer entry point of one target; nothing in the regression test.
#ifdef ORVELLE_LIBFUZZER
#define ORVELLE_FUZZ_ENTRY(function)                                                               \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {            \
        return function(data, size);                                                               \
    }
#else
#define ORVELLE_FUZZ_ENTRY(function)
#endif
