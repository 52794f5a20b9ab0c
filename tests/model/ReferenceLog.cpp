/*
 * Cuts the text into lines from the current position and moves past each line end.
 */
#include "model/ReferenceLog.h"

namespace orvelle::model {

std::string CReferenceLog::ReadLine() {
    if (AtEnd())
        return {};
    const std::size_t from = static_cast<std::size_t>(m_position);
    const std::size_t end = m_bytes.find_first_of("\r\n", from);
    if (end == std::string::npos) {
        m_position = m_bytes.size();
        return m_bytes.substr(from);
    }
    m_position = end + 1;
    // Otherwise the LF would read as an empty line of its own.
    if (m_bytes[end] == '\r' && m_position < m_bytes.size() && m_bytes[m_position] == '\n')
        ++m_position;
    return m_bytes.substr(from, end - from);
}

} // namespace orvelle::model
