#include "platform/Watch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include "platform/WideText.h"
#endif

#ifdef __linux__
#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace orvelle {

namespace {

namespace fs = std::filesystem;

fs::path NativePath(const std::string& path) {
#ifdef _WIN32
    return fs::path(WideFromUtf8(path));
#else
    return fs::path(path);
#endif
}

std::string PathText(const fs::path& path) {
#ifdef _WIN32
    return Utf8FromWide(path.native());
#else
    return path.native();
#endif
}

// The folder of `path`: "." for a bare name.
fs::path FolderOf(const std::string& path) {
    const fs::path folder = NativePath(path).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace

CFileWatch::CFileWatch(const std::vector<std::string>& paths) : m_paths(paths) {
    for (const std::string& path : m_paths)
        m_names.push_back(PathText(NativePath(path).filename()));
#ifdef __linux__
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0) {
        // The folders tell when a file of a watched name is created, renamed
        // or removed; what is written to other files in them wakes nothing.
        constexpr std::uint32_t kFolderEvents =
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        bool any = false;
        for (const std::string& path : m_paths)
            any = ::inotify_add_watch(m_notify, FolderOf(path).c_str(), kFolderEvents) >= 0 || any;
        if (!any) {
            ::close(m_notify);
            m_notify = -1;
        }
    }
    m_fileWatches.assign(m_paths.size(), -1);
    WatchFiles();
#endif
    m_looks = LookAtFiles();
}

CFileWatch::~CFileWatch() {
#ifdef __linux__
    if (m_notify >= 0)
        ::close(m_notify);
#endif
}

void CFileWatch::WatchFiles() {
#ifdef __linux__
    if (m_notify < 0)
        return;
    // Each file as it is now at its name; the one it replaced, renamed away
    // or removed, is watched no longer.
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        const int watch = ::inotify_add_watch(m_notify, m_paths[i].c_str(), IN_MODIFY | IN_ATTRIB);
        const int before = m_fileWatches[i];
        m_fileWatches[i] = watch;
        if (before >= 0 && before != watch &&
            std::find(m_fileWatches.begin(), m_fileWatches.end(), before) == m_fileWatches.end())
            ::inotify_rm_watch(m_notify, before);
    }
#endif
}

std::vector<CFileWatch::CLook> CFileWatch::LookAtFiles() const {
    std::vector<CLook> looks;
    for (const std::string& path : m_paths) {
        CLook look;
        look.identity = IdentifyFile(path);
        std::error_code error;
        const fs::path native = NativePath(path);
        const std::uintmax_t length = fs::file_size(native, error);
        look.length = error ? 0 : static_cast<std::uint64_t>(length);
        const auto changed = fs::last_write_time(native, error);
        look.changed = error ? 0 : static_cast<std::int64_t>(changed.time_since_epoch().count());
        looks.push_back(look);
    }
    return looks;
}

bool CFileWatch::ReadNotifications() {
    bool relevant = false;
#ifdef __linux__
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(m_notify, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // A watch given up (its file gone, or replaced by another) tells
            // nothing; a watched file itself, a folder renamed or removed, or
            // notifications lost tell a change.
            if ((event->mask & IN_IGNORED) != 0)
                continue;
            if (event->len == 0 || (event->mask & IN_Q_OVERFLOW) != 0) {
                relevant = true;
                continue;
            }
            const std::string name(event->name);
            relevant = relevant || std::find(m_names.begin(), m_names.end(), name) != m_names.end();
        }
    }
#endif
    return relevant;
}

bool CFileWatch::Wait(int milliseconds, const std::function<bool()>& stop) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(milliseconds);
#ifdef __linux__
    if (m_notify >= 0) {
        sigset_t held, before;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &held, &before);
        while (!stop()) {
            const auto left = deadline - steady_clock::now();
            if (left <= steady_clock::duration::zero())
                break;
            const auto nanos = duration_cast<nanoseconds>(left).count();
            const timespec timeout = {static_cast<time_t>(nanos / 1000000000),
                                      static_cast<long>(nanos % 1000000000)};
            // Once a change was told, the rest of the wait needs no more
            // notifications: they stay queued until the wait ends.
            pollfd watched = {m_notify, POLLIN, 0};
            const int ready = ::ppoll(&watched, m_changed ? 0 : 1, &timeout, &before);
            ++m_wakeUps;
            if (ready > 0 && ReadNotifications())
                m_changed = true;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        // What came in the rest of the wait.
        if (ReadNotifications())
            m_changed = true;
    } else
#endif
    {
        while (!stop()) {
            const auto left = deadline - steady_clock::now();
            if (left <= steady_clock::duration::zero())
                break;
            // In whole milliseconds, which is what Windows sleeps: less would
            // be no sleep at all.
            std::this_thread::sleep_for(ceil<std::chrono::milliseconds>(
                std::min<steady_clock::duration>(left, std::chrono::milliseconds(kStopSliceMs))));
            ++m_wakeUps;
        }
    }
    WatchFiles();
    std::vector<CLook> looks = LookAtFiles();
    const bool changed = m_changed || looks != m_looks;
    m_looks = std::move(looks);
    // Read now, the old watches given up wake no later wait; a change told
    // only now is told by the next one.
    m_changed = m_notify >= 0 && ReadNotifications();
    return changed;
}

std::optional<std::string> FindInFolderOf(const std::string& path, const CFileIdentity& identity) {
    const fs::path folder = FolderOf(path);
    const bool bare = NativePath(path).parent_path().empty();
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate =
            PathText(bare ? entry->path().filename() : folder / entry->path().filename());
        if (candidate != path && IdentifyFile(candidate) == identity)
            return candidate;
    }
    return std::nullopt;
}

} // namespace orvelle
