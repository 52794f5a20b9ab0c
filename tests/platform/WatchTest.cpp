// Waits for files to change: they sleep until their time is up, and how often
// they wake is counted, not timed; every change of a watched file is told
// once, and a change of another file in its folder not at all.
#include "platform/Watch.h"

#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace orvelle {
namespace {

using test::CTempDir;
namespace fs = std::filesystem;

const auto kNever = [] { return false; };

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(WatchTest, AQuietWaitWakesOnlyAtItsEnd) {
    CTempDir dir;
    dir.Write("ftp.log", "line\n");
    dir.Write("other.log", "line\n");
    CFileWatch watch({dir.Path("ftp.log")});
#ifdef __linux__
    ASSERT_TRUE(watch.IsNotified());
#endif
    // Another file of the folder grows, the watched one does not.
    Append(dir.Path("other.log"), "more\n");
    EXPECT_FALSE(watch.Wait(300, kNever));
    if (watch.IsNotified()) {
        EXPECT_EQ(watch.GetWakeUps(), 1u);
    } else {
        // A slice, the rest, and one more where a sleep ends a little early.
        EXPECT_LE(watch.GetWakeUps(), 300u / CFileWatch::kStopSliceMs + 2);
    }
    // Another file of the folder replaced, as a report is: told as no change.
    dir.Write("report.html.new", "page");
    fs::rename(dir.Path("report.html.new"), dir.Path("report.html"));
    EXPECT_FALSE(watch.Wait(50, kNever));
}

TEST(WatchTest, EveryChangeOfAWatchedFileIsToldOnce) {
    const struct {
        const char* name;
        bool there; // the log is there when the watch begins
        std::function<void(const CTempDir&)> change;
        bool notifiedOnly; // only a notification can tell it
    } cases[] = {
        {"appended", true, [](const CTempDir& d) { Append(d.Path("ftp.log"), "next\n"); }, false},
        {"emptied in place", true, [](const CTempDir& d) { fs::resize_file(d.Path("ftp.log"), 0); },
         false},
        {"renamed away", true,
         [](const CTempDir& d) { fs::rename(d.Path("ftp.log"), d.Path("ftp.log.1")); }, false},
        {"replaced", true,
         [](const CTempDir& d) {
             d.Write("ftp.log.new", "other\n");
             fs::rename(d.Path("ftp.log.new"), d.Path("ftp.log"));
         },
         false},
        {"removed", true, [](const CTempDir& d) { fs::remove(d.Path("ftp.log")); }, false},
        {"created", false, [](const CTempDir& d) { d.Write("ftp.log", "first\n"); }, false},
        {"written in place, its time put back", true,
         [](const CTempDir& d) {
             const auto time = fs::last_write_time(d.Path("ftp.log"));
             std::fstream(d.Path("ftp.log"), std::ios::binary | std::ios::in | std::ios::out)
                 << "LINE";
             fs::last_write_time(d.Path("ftp.log"), time);
         },
         true},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        if (c.there)
            dir.Write("ftp.log", "line\n");
        CFileWatch watch({dir.Path("ftp.log")});
        c.change(dir);
        if (c.notifiedOnly && !watch.IsNotified())
            continue;
        EXPECT_TRUE(watch.Wait(50, kNever)) << c.name;
        EXPECT_FALSE(watch.Wait(50, kNever)) << c.name << ", told again";
        if (watch.IsNotified()) { // the change, and the end of each wait
            EXPECT_LE(watch.GetWakeUps(), 3u) << c.name;
        }
    }
}

#ifndef _WIN32
std::atomic<bool> g_signalled{false};
extern "C" void OnSignal(int) {
    g_signalled = true;
}
#endif

// A wait ends when it is to stop: at once when it is so already, and when a
// signal tells it so during the sleep.
TEST(WatchTest, AWaitEndsWhenItIsToStop) {
    CTempDir dir;
    dir.Write("ftp.log", "line\n");
    CFileWatch stopped({dir.Path("ftp.log")});
    EXPECT_FALSE(stopped.Wait(60000, [] { return true; }));
    EXPECT_EQ(stopped.GetWakeUps(), 0u);

    CFileWatch watch({dir.Path("ftp.log")});
    std::atomic<bool> told{false};
#ifndef _WIN32
    struct sigaction handler {
    }, before{};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &handler, &before), 0);
    g_signalled = false;
    const pthread_t waiting = ::pthread_self();
    std::thread teller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(waiting, SIGTERM);
    });
    const auto stop = [] { return g_signalled.load(); };
#else
    // The console tells Ctrl-C on a thread of its own.
    std::thread teller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        told = true;
    });
    const auto stop = [&] { return told.load(); };
#endif
    const auto start = std::chrono::steady_clock::now();
    watch.Wait(60000, stop);
    teller.join();
    // Not a measure of speed: a wait that the signal did not end would
    // sleep its minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(stop());
    EXPECT_LE(watch.GetWakeUps(), 1u + 100u / CFileWatch::kStopSliceMs + 1);
#ifndef _WIN32
    ::sigaction(SIGTERM, &before, nullptr);
#endif
    (void)told;
}

} // namespace
} // namespace orvelle
