// The files that each run of a followed log reads (orvelle-cli --follow):
// every log by its name and, before it, the file that was read under that
// name the last time, when that file has been renamed away in its folder
// since, so that what the server wrote to it before it let it go is read to
// its end first. A log emptied in place, or replaced by one of another text,
// is told by the saved state's marks (PlanLogs).
#pragma once

#include "platform/File.h"

#include <optional>
#include <string>
#include <vector>

namespace orvelle {

class CFollowedLogs {
public:
    explicit CFollowedLogs(std::vector<std::string> paths);

    // The files to read now, oldest first: the logs that are there, each
    // after the file it was when last read, if that one is still in its
    // folder under another name. Empty when no log is there.
    std::vector<std::string> ToRead() const;
    // After a run that read them: the files now at the names are those read.
    void Read();

private:
    std::vector<std::string> m_paths;
    std::vector<std::optional<CFileIdentity>> m_read; // per path, the file read last
};

} // namespace orvelle
