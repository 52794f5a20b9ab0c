// A file written as a replacement takes the old file's place only when it is
// closed with everything written; any other end leaves the old file, or no
// file, and nothing beside it.
#include "platform/File.h"

#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvelle {
namespace {

using namespace test;

#ifndef _WIN32
// Lets writes to files fail beyond `bytes` while it lasts.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        const rlimit limit{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};
#endif

TEST(FileTest, AReplacementTakesThePlaceOnlyWhenClosedWhole) {
    PrepareFileSignals(); // a size limit makes a write fail
    const std::string text(200000, 'n');
    const struct {
        const char* name;
        std::function<bool(CFile&)> end; // false when the file is to be left as it was
    } cases[] = {
        {"closed", [](CFile& file) { return file.Close(); }},
        {"discarded",
         [](CFile& file) {
             file.Discard();
             return false;
         }},
        {"destroyed without Close", [](CFile&) { return false; }},
#ifndef _WIN32 // Windows has no limit of the file size that makes a write fail
        {"a write that fails",
         [&](CFile& file) {
             const CFileSizeLimit limit(1000);
             const bool written = file.Write(text) && file.Flush();
             return !file.Close() && written;
         }},
#endif
    };
    for (const auto& c : cases) {
        for (const bool old : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (old ? ", over an old file" : ", a new file"));
            CTempDir dir;
            const std::string path = dir.Path("r.rpt");
            if (old)
                dir.Write("r.rpt", "old");
            bool replaced = false;
            {
                CFile file;
                ASSERT_TRUE(
                    file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeReplace));
                ASSERT_TRUE(file.Write(text));
                // Until the end the old file is there as it was.
                EXPECT_EQ(std::filesystem::exists(path), old);
                replaced = c.end(file);
            }
            if (replaced || old) {
                EXPECT_EQ(ReadFile(path), replaced ? text : "old");
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}),
                      replaced || old ? 1 : 0);
        }
    }
}

#ifndef _WIN32
// The system is handed blocks of exactly 64 KiB, whatever the sizes written;
// only the last one may be shorter. A socket of packets keeps each write
// apart.
TEST(FileTest, WritesReachTheSystemInBlocksOf64KiB) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<std::size_t> packets;
    std::thread reader([&] {
        std::vector<char> buffer(1 << 20);
        ssize_t n;
        while ((n = ::recv(pair[1], buffer.data(), buffer.size(), 0)) > 0)
            packets.push_back(static_cast<std::size_t>(n));
    });
    const int saved = ::dup(1);
    ::dup2(pair[0], 1);
    bool written = true;
    {
        CFile file;
        file.OpenStandard(CFile::modeWrite);
        for (int i = 0; i < 10000; ++i)
            written = file.Write("a line of 13\n") && written;
        written = file.Write(std::string(200000, 'b')) && written;
        written = file.Write("end") && written;
        written = file.Close() && written;
    }
    ::dup2(saved, 1);
    ::close(saved);
    ::close(pair[0]);
    reader.join();
    ::close(pair[1]);
    EXPECT_TRUE(written);
    const std::size_t total = 10000 * 13 + 200000 + 3;
    std::vector<std::size_t> expected(total / 65536, 65536);
    expected.push_back(total % 65536);
    EXPECT_EQ(packets, expected);
}
#endif

} // namespace
} // namespace orvelle
