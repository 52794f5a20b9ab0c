// Waiting for files to change: by inotify on Linux, woken by the kernel only
// when a watched file changes, a file is created, renamed or removed in its
// folder, or when the time is up; by a
// timed look at the files elsewhere. Either way the files are also looked at
// (identity, length, time of change) when each wait ends, so that a change
// that no notification told (a file system without them) is seen then.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {

class CFileWatch {
public:
    // Where notifications are not to be had, how often a wait looks whether
    // it is to stop.
    static constexpr int kStopSliceMs = 250;

    // Watches the files at `paths` (UTF-8 on Windows) and, for their renames
    // and replacements, the folders they lie in. A file need not be there yet.
    explicit CFileWatch(const std::vector<std::string>& paths);
    ~CFileWatch();
    CFileWatch(const CFileWatch&) = delete;
    CFileWatch& operator=(const CFileWatch&) = delete;

    // Sleeps until `milliseconds` have passed or `stop` is true; true when a
    // file changed (written, truncated, renamed, replaced, created, removed)
    // since the watch began or the last wait ended. `stop` is asked when the
    // wait begins and whenever SIGINT or SIGTERM comes, which are held back
    // between those looks so that none can come unseen just before the
    // sleep; where signals wake nothing, every kStopSliceMs.
    bool Wait(int milliseconds, const std::function<bool()>& stop);

    // Whether the kernel tells the changes (else each wait sleeps in slices).
    bool IsNotified() const noexcept { return m_notify >= 0; }
    // How often the process has woken within Wait: once at the end of a quiet
    // wait, once more at most for the first change.
    std::uint64_t GetWakeUps() const noexcept { return m_wakeUps; }

private:
    struct CLook {
        std::optional<CFileIdentity> identity;
        std::uint64_t length = 0;
        std::int64_t changed = 0; // time of the last change, in the system's units
        friend bool operator==(const CLook&, const CLook&) = default;
    };
    std::vector<CLook> LookAtFiles() const;
    // Reads the notifications that are there; true when one is of a watched file.
    bool ReadNotifications();
    // Watches the files now at the paths, and no longer those they replaced.
    void WatchFiles();

    std::vector<std::string> m_paths;
    std::vector<std::string> m_names; // the paths' last components
    std::vector<CLook> m_looks;       // as the last wait ended
    int m_notify = -1;                // the inotify descriptor
    std::vector<int> m_fileWatches;   // its watch of each path's file, -1: none
    bool m_changed = false;           // told by a notification, not yet returned
    std::uint64_t m_wakeUps = 0;
};

// The path of the file with `identity` in the folder of `path`, other than
// the file at `path`; nothing when the folder holds none. A renamed log is
// found so.
std::optional<std::string> FindInFolderOf(const std::string& path, const CFileIdentity& identity);

} // namespace orvelle
