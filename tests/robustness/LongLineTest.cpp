// A line of 100 MB: read, decoded and reported like any other, in memory that
// stays within a small multiple of the line.
#include "robustness/Cli.h"
#include "robustness/Robustness.h"
#include "support/Lines.h"

namespace orvelle {
namespace {

using namespace test;

constexpr std::size_t kLine = 100u << 20;

// One line of 100 MB that is a connection line, read as the first and the
// last line of the log, and a transfer of that connection.
std::string WriteLongLog(const CTempDir& dir) {
    const std::string path = dir.Path("long.log");
    std::ofstream out(path, std::ios::binary);
    const std::string start = Connect(17, "10.0.0.1") + " ";
    out << start << std::string(kLine - start.size(), 'x') << "\r\n"
        << Login(17, "bob") << "\r\n"
        << Sent(17, "/pub/a", 1536) << "\r\n"
        << Connect(18, "10.0.0.1") << " " << std::string(kLine, 'y');
    return path;
}

TEST(LongLineTest, ALineOf100MegabytesInBoundedMemory) {
    CTempDir dir;
    const std::string log = WriteLongLog(dir);
    const std::string report = dir.Path("r.rpt");
    const CCliResult result = RunCli({{"-q", "--save-names", "-o", report, log}, {}, "", false});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = ReadFile(report);
    EXPECT_NE(text.find("Site : 10.0.0.1\r\nTotal Mbytes downloaded : 0.00 MB\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Number of visitors : 2\t(not anonymous)"), std::string::npos);
    EXPECT_NE(text.find("/pub/a "), std::string::npos);
    EXPECT_NE(text.find("Starts on : Tuesday, July, 08, 1997.\r\nFinishes on : Tuesday, July, "
                        "08, 1997.\r\n"),
              std::string::npos);
#ifndef ORVELLE_SANITIZED
    // The reader's buffer, the line and the copies of the first and the last
    // line; the sanitizers' own memory makes the figure meaningless there.
    const long lineKb = static_cast<long>(kLine / 1024);
    EXPECT_LT(result.maxRssKb, 5 * lineKb) << "peak " << result.maxRssKb / 1024 << " MB";
    std::printf("peak memory %ld MB for a line of %ld MB\n", result.maxRssKb / 1024, lineKb / 1024);
#endif
}

} // namespace
} // namespace orvelle
