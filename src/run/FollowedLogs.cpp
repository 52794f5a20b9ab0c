#include "run/FollowedLogs.h"

#include "platform/Watch.h"

#include <algorithm>
#include <utility>

namespace orvelle {

CFollowedLogs::CFollowedLogs(std::vector<std::string> paths)
    : m_paths(std::move(paths)), m_read(m_paths.size()) {}

std::vector<std::string> CFollowedLogs::ToRead() const {
    std::vector<std::optional<CFileIdentity>> now;
    for (const std::string& path : m_paths)
        now.push_back(IdentifyFile(path));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        // Renamed away: unless it is one of the logs given under its new
        // name, it is read to its end before the file now at its old name.
        if (m_read[i] && now[i] != m_read[i] &&
            std::find(now.begin(), now.end(), m_read[i]) == now.end()) {
            if (const auto renamed = FindInFolderOf(m_paths[i], *m_read[i]))
                paths.push_back(*renamed);
        }
        if (now[i])
            paths.push_back(m_paths[i]);
    }
    return paths;
}

void CFollowedLogs::Read() {
    for (std::size_t i = 0; i < m_paths.size(); ++i)
        if (const auto identity = IdentifyFile(m_paths[i]))
            m_read[i] = identity;
}

} // namespace orvelle
