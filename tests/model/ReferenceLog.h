// A plain reference of the log reader: the lines of a text by the line-end
// rule, with exact positions, written for clarity over speed. CR LF, a lone CR
// and a lone LF each end a line, and so does the end of the text.
#pragma once

#include <cstdint>
#include <string>

namespace orvelle::model {

class CReferenceLog {
public:
    // `bytes` must outlive the reader.
    explicit CReferenceLog(const std::string& bytes) : m_bytes(bytes) {}

    // The next line without its line end; empty at the end of the text.
    std::string ReadLine();
    bool AtEnd() const noexcept { return m_position >= m_bytes.size(); }
    void Seek(std::uint64_t position) noexcept { m_position = position; }
    std::uint64_t GetPosition() const noexcept { return m_position; }
    std::uint64_t GetLength() const noexcept { return m_bytes.size(); }

private:
    const std::string& m_bytes;
    std::uint64_t m_position = 0;
};

} // namespace orvelle::model
