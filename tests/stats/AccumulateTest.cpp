/*
 * Checks what a log adds up to per site when it is counted line by line, without the full run and
 * its report. Each case joins its lines into a log, has Accumulate count it in the dialog, and
 * compares copies of the dialog's sites with the expected totals. The login line after a
 * connection line is often taken by the connection's look-ahead, so the lines the loop itself read
 * are counted too. Connections and sites stay in the dialog after counting and must be removed
 * before the next case.
 */
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/LineByLine.h"
#include "support/Lines.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

// A plain copy of what a site counted, which can be written as a literal and compared in one go.
// Kilobytes are compared exactly; that works because the logs use sizes of whole kilobytes, such
// as 2048 bytes for 2.0.
struct SiteTotals {
    std::string address;
    double kbDownloaded;
    double kbUploaded;
    std::uint32_t visitors;
    std::uint32_t anonymous;
    std::size_t files;
    friend bool operator==(const SiteTotals&, const SiteTotals&) = default;
};

// GoogleTest finds this by argument lookup and prints a failed comparison with it, so it must stay
// in the namespace of SiteTotals.
void PrintTo(const SiteTotals& s, std::ostream* os) {
    *os << s.address << " down " << s.kbDownloaded << " up " << s.kbUploaded << " visitors "
        << s.visitors << " anonymous " << s.anonymous << " files " << s.files;
}

class AccumulateTest : public ::testing::Test {
protected:
    // Counts the log line by line as the run's plainest loop does; returns
    // the lines the loop itself read.
    std::vector<std::string> Accumulate(const std::string& log) {
        std::vector<std::string> read;
        // The report path is empty, as counting alone writes none. The callback copies each line,
        // since a string_view is valid only as long as the text it points to.
        test::CountLineByLine(m_dlg, test::SettingsOf(m_dir.Write("ftp.log", log), ""),
                              [&](std::string_view line) { read.emplace_back(line); });
        return read;
    }

    // Keeps the order of the dialog's list, newest site first, so the tests check that order along
    // with the totals.
    std::vector<SiteTotals> Sites() const {
        std::vector<SiteTotals> sites;
        for (std::size_t i = 0; i < m_dlg.m_sites.GetCount(); ++i) {
            const CSiteStats& s = m_dlg.m_sites.GetAt(i);
            sites.push_back({s.m_address, s.m_kbDownloaded, s.m_kbUploaded, s.m_visitors,
                             s.m_anonymous, s.m_files.size()});
        }
        return sites;
    }

    CTempDir m_dir;
    CFakeWindow m_window;
    CAnalyzerDlg m_dlg{m_window};
};

TEST_F(AccumulateTest, TheLineAfterAConnectionClassifiesTheVisitor) {
    // A connection is followed by one of three things: a line that is consumed, a line that is
    // given back, or the end of the log. In the first case below five lines are written but
    // driverRead is 4, because the login is consumed; a closing line that is given back is read
    // again and counts in driverRead. A received file adds kilobytes but no name, so `files` there
    // is 1.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<SiteTotals> sites;
        std::size_t open;       // connections open at the end
        std::size_t driverRead; // lines the driver read itself
    } cases[] = {
        {"named user, login consumed",
         {Connect(1, "A"), Login(1, "bob"), Sent(1, "/f", 2048), Received(1, "/g", 1024), Close(1)},
         {{"A", 2.0, 1.0, 1, 0, 1}},
         0,
         4},
        {"anonymous login",
         {Connect(1, "A"), Login(1, "ANONYMOUS"), Close(1)},
         {{"A", 0, 0, 0, 1, 0}},
         0,
         2},
        {"closing right away counts as anonymous and is read again",
         {Connect(1, "A"), Close(1)},
         {{"A", 0, 0, 0, 1, 0}},
         0,
         2},
        {"a consumed closing line with IP leaves the connection open",
         {Connect(1, "A"), Close(1) + " IP"},
         {{"A", 0, 0, 0, 1, 0}},
         1,
         1},
        {"a consumed ANONYMOUS transfer is not counted",
         {Connect(1, "A"), Sent(1, "/ANONYMOUS", 4096), Sent(1, "/x", 1024)},
         {{"A", 1.0, 0, 0, 1, 1}},
         1,
         2},
        {"two connection lines in a row: the second is consumed",
         {Connect(1, "A"), Connect(2, "B"), Sent(2, "/x", 1024)},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         2},
        {"second connection with Closing but not IP is read again",
         {Connect(1, "A"), Connect(2, "B") + " Closing", Login(2, "bob")},
         {{"B", 0, 0, 1, 0, 0}, {"A", 0, 0, 0, 1, 0}},
         2,
         2},
        {"a connection as the last line is a named visitor",
         {Connect(1, "A")},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         1},
        {"a repeated open number changes nothing and reads nothing ahead",
         {Connect(1, "A"), Login(1, "bob"), Connect(1, "B"), Login(1, "ANONYMOUS")},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         3},
        {"sites come newest first",
         {Connect(1, "A"), Login(1, "x"), Connect(2, "B"), Login(2, "y"), Connect(3, "A"),
          Login(3, "z")},
         {{"B", 0, 0, 1, 0, 0}, {"A", 0, 0, 2, 0, 0}},
         3,
         3},
        {"transfers of closed or unknown connections are ignored",
         {Connect(1, "A"), Login(1, "x"), Close(1), Sent(1, "/x", 1024), Received(9, "/y", 1024)},
         {{"A", 0, 0, 1, 0, 0}},
         0,
         4},
        {"wrong tags or phrases change nothing",
         {Connect(1, "A"), Login(1, "x"), "[3]" + Received(1, "/y", 1024).substr(3),
          "[4]" + Sent(1, "/x", 1024).substr(3), "[3] no number Sent file", "[4] Received file"},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         5},
        {"a closing line with an address is a connection line",
         {Connect(1, "A") + " Closing connection", Login(1, "bob")},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         1},
        {"connection lines without their own number share number 0",
         {"[5] (Local address A) x", Login(0, "x"), "[5] (Local address B) y", Login(0, "y")},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         3},
        {"closing and transfer lines without a \"(\" are ignored",
         {Connect(1, "A"), Login(1, "x"), "[5] Closing connection", "[3] Sent file x successfully",
          "[4] Received file"},
         {{"A", 0, 0, 1, 0, 0}},
         1,
         4},
        {"a sent file without \"sec -\" adds nothing but is named",
         {Connect(1, "A"), Login(1, "x"), "[3] (000001) Sent file /x successfully (fast)"},
         {{"A", 0, 0, 1, 0, 1}},
         1,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names are needed for `files`; without them the sets would stay empty.
        m_window.m_checked[ControlId::SaveNames] = true;
        std::string log;
        for (const auto& line : c.lines)
            log += line + "\r\n";
        const auto read = Accumulate(log);
        EXPECT_EQ(Sites(), c.sites);
        EXPECT_EQ(m_dlg.m_connections.GetCount(), c.open);
        EXPECT_EQ(read.size(), c.driverRead);
        // Connection 1 may still be open here. The next case would then have its own connection 1
        // refused as a repeated number, and its totals would be added to the old sites.
        m_dlg.m_connections.RemoveAll();
        while (!m_dlg.m_sites.IsEmpty())
            m_dlg.m_sites.RemoveHead();
    }
}

TEST_F(AccumulateTest, SiteFilterAndSavedNames) {
    // Two sites with interleaved transfers: A gets 1 KB down; B gets 1 + 1 KB down and 3 KB up.
    // The file /b is sent twice but is one name, so B has one file.
    const std::string log =
        CrLf({Connect(1, "A"), Login(1, "x"), Connect(2, "B"), Login(2, "y"), Sent(1, "/a", 1024),
              Sent(2, "/b", 1024), Sent(2, "/b", 1024), Received(2, "/c", 3072)});
    // The site text is compared as it stands: "B " with a blank matches nothing, and neither does
    // an empty text. With all sites chosen the text has no effect. A refused site does not appear
    // at all, not even with zeros.
    const struct {
        bool allSites;
        std::string site;
        bool saveNames;
        std::vector<SiteTotals> sites;
    } cases[] = {
        {true, "", false, {{"B", 2, 3, 1, 0, 0}, {"A", 1, 0, 1, 0, 0}}},
        {true, "", true, {{"B", 2, 3, 1, 0, 1}, {"A", 1, 0, 1, 0, 1}}},
        {false, "B", true, {{"B", 2, 3, 1, 0, 1}}},
        {false, "", true, {}},
        {false, "B ", true, {}},
        {true, "A", false, {{"B", 2, 3, 1, 0, 0}, {"A", 1, 0, 1, 0, 0}}}, // text unused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        // The controls are read when Accumulate starts, so they have to be set before it.
        m_window.m_checked[ControlId::AllSites] = c.allSites;
        m_window.m_checked[ControlId::SaveNames] = c.saveNames;
        m_window.m_texts[ControlId::Site] = c.site;
        Accumulate(log);
        EXPECT_EQ(Sites(), c.sites);
        // Both logs of two cases use the numbers 1 and 2, so connections left open must not reach
        // the next case.
        m_dlg.m_connections.RemoveAll();
        while (!m_dlg.m_sites.IsEmpty())
            m_dlg.m_sites.RemoveHead();
    }
}

} // namespace
} // namespace orvelle
