// The two producers of a run's lines, the log read line by line with
// AccumulateLine and the decoded blocks of the pipeline, feed one counting:
// every case of the table gives the same summary, findings and report, byte
// for byte in every form, through both, on any number of reader threads,
// where the run counts beside its readers, and however often the window is
// served.
#include "read/LinePipeline.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/LineByLine.h"
#include "support/Lines.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace orvelle {
namespace {

using namespace test;

struct CCountingCase {
    const char* name;
    std::function<std::string()> log;
    bool allSites = true;    // else the site "10.0.0.2" alone
    bool dateWindow = false; // 8 to 9 July 1997
    // What the log must hold for the case to test what it names.
    std::function<void(const std::string& path)> check = {};
};

void PrintTo(const CCountingCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append(end);
    return text;
}

// Many connections whose lines vary in length, so that blocks end on every
// kind of line; after a connection comes its login, a closing line or
// another connection's line.
std::string BlockEnds() {
    std::mt19937 random(7);
    std::string log;
    for (int i = 1; log.size() < 40 * CLogFile::kBlockSize; ++i) {
        const std::string site = "10.0.0." + std::to_string(random() % 5);
        const std::string pad(random() % 40, 'p');
        log += Connect(i, site) + "\r\n";
        switch (random() % 3) {
        case 0:
            log += Close(i) + "\r\n";
            continue;
        case 1:
            log += Connect(i + 100000, site) + "\r\n";
            break;
        default:
            log += Login(i, random() % 2 ? "ANONYMOUS" : "bob" + pad) + "\r\n";
            break;
        }
        if (random() % 4 == 0) {
            log += Sent(i, "/pub/" + pad, 1000 + i) + "\n";
            log += Received(i, "/in/" + pad, 500 + i) + "\r\n";
            log += Close(i) + "\n";
        }
    }
    return log;
}

// The blocks that end with a connection line whose next line is a login, and
// those whose next line is a closing line: blocks as the run on its own
// thread reads them, and as reader threads take them, by ranges of the file.
void ExpectBlocksEndingWithConnections(const std::string& path) {
    for (const bool ranges : {false, true}) {
        SCOPED_TRACE(ranges ? "by ranges" : "by blocks");
        CLogFile file;
        ASSERT_TRUE(file.Open(path));
        CLineBlock block;
        CDateFilter all;
        bool endedWithConnection = false;
        int beforeLogin = 0, beforeClosing = 0;
        for (;;) {
            CLogRange range;
            std::error_code error;
            if (ranges && file.NextRange(range))
                ASSERT_TRUE(file.ReadRange(range, block.m_text, error));
            else if (!file.ReadBlock(block.m_text))
                break;
            block.Decode(all);
            if (endedWithConnection && block.GetLineCount() > 0) {
                const LoginKind kind = GetLoginKind(block.GetLine(0));
                beforeClosing += kind == LoginKind::Closing;
                beforeLogin += kind != LoginKind::Closing;
            }
            const CLineRecord& last = block.m_records.back();
            endedWithConnection =
                last.line + 1 == block.GetLineCount() && last.kind == LineKind::Connection;
        }
        EXPECT_GT(beforeLogin, 0) << beforeClosing;
        EXPECT_GT(beforeClosing, 0) << beforeLogin;
    }
}

// Transfer sizes that are no whole number of bytes, whose sums depend on
// the order in which they are added, and connection numbers used again and
// again, on blocks enough for every reader.
std::string FractionalSizesAndReusedNumbers() {
    std::mt19937 random(3);
    const char* const sizes[] = {"0.1",           "1.5e3", "3.3333", "1e-7",
                                 "123456789.123", "2.5",   "7e12",   "0.07"};
    std::string log;
    for (int i = 0; log.size() < 6 * CLogFile::kBlockSize; ++i) {
        const int number = 1 + static_cast<int>(random() % 7);
        const std::string site = "10.0.0." + std::to_string(random() % 3);
        log += Connect(number, site, i % 2 ? "08Jul97" : "09Jul97") + "\r\n";
        log += Login(number, random() % 2 ? "ANONYMOUS" : "bob") + "\r\n";
        for (int k = 0; k < 3; ++k)
            log += Prefix(k == 2 ? "[4]" : "[3]", number, i % 3 ? "08Jul97" : "09Jul97") +
                   (k == 2 ? "Received file /up successfully (1 sec - "
                           : "Sent file /f" + std::to_string(random() % 5) +
                                 " successfully (1 sec - ") +
                   sizes[random() % 8] + " bytes)\r\n";
        if (random() % 3)
            log += Close(number) + "\r\n";
    }
    return log;
}

// Whole numbers of bytes, large and small, for blocks enough for every
// reader; then, across a block's end, sizes that are no whole number of
// bytes among them, and whole ones again. Two of the sites and a day are
// first met blocks after the log's start.
std::string FractionalSizesAfterWholeOnes() {
    std::mt19937 random(5);
    const char* const fractions[] = {"0.1", "1.5e3", "3.3333", "123456789.123", "2.5"};
    std::string log;
    for (int i = 0; log.size() < 8 * CLogFile::kBlockSize; ++i) {
        const std::size_t block = log.size() / CLogFile::kBlockSize;
        const bool fractional = log.size() > 4 * CLogFile::kBlockSize - 20000 &&
                                log.size() < 4 * CLogFile::kBlockSize + 20000;
        const int number = 1 + i % 9;
        const std::string site = "10.0.0." + std::to_string(random() % (block < 2 ? 2 : 4));
        const std::string date = block < 3 ? (i % 2 ? "08Jul97" : "09Jul97") : "10Jul97";
        log += Connect(number, site, date) + "\r\n";
        log += Login(number, random() % 2 ? "ANONYMOUS" : "bob", date) + "\r\n";
        for (int k = 0; k < 3; ++k) {
            const std::string size =
                fractional && random() % 3 == 0
                    ? fractions[random() % 5]
                    : std::to_string(random() % 3 ? random() % 100000 : random() * 4099ull);
            log += Prefix(k == 2 ? "[4]" : "[3]", number, date) +
                   (k == 2 ? "Received file /up successfully (1 sec - "
                           : "Sent file /f" + std::to_string(random() % 5) +
                                 " successfully (1 sec - ") +
                   size + " bytes)\r\n";
        }
        log += Close(number, date) + "\r\n";
    }
    return log;
}

constexpr std::size_t kLong = CLogFile::kMaxLineLength + 1000;

const CCountingCase kCases[] = {
    {"VisitorsTransfersAndClosings",
     [] {
         return Lines({Connect(1, "10.0.0.1"), Login(1, "bob"), Sent(1, "/a", 2048),
                       Sent(1, "/a", 10), Received(1, "/up", 4096), Close(1),
                       Connect(2, "10.0.0.2"), Login(2, "ANONYMOUS"), Sent(2, "/b", 1),
                       Connect(3, "10.0.0.1"), Close(3), Close(2), "a line of no kind"});
     }},
    {"LookAheadLines",
     [] {
         // A closing line with IP is consumed; an anonymous transfer line is
         // consumed as the login; a second connection line is the first's
         // login; an empty line is a named visitor's login.
         return Lines({Connect(1, "A"), Close(1) + " IP", Connect(2, "A"),
                       Sent(2, "/ANONYMOUS", 4096), Sent(2, "/x", 1024), Connect(3, "B"),
                       Connect(4, "C") + " Closing", Login(4, "bob"), Connect(5, "C"), "",
                       Sent(5, "/y", 1), Connect(6, "D")});
     }},
    {"RefusedAndIgnored",
     [] {
         return Lines({Connect(1, "A"), Login(1, "x"), Connect(1, "B"), Login(1, "y"),
                       Sent(9, "/nobody", 1024),
                       "[3] Tue 08Jul97 10:15:32 Sent file /n successfully (2 sec - 5 bytes)",
                       "[5] Tue 08Jul97 10:15:32 Closing connection", Close(1), Close(1),
                       Sent(1, "/closed", 5)});
     }},
    {"SiteFilter",
     [] {
         std::string log;
         for (int i = 1; i <= 14; ++i)
             log += Lines(
                 {Connect(i, "10.0.1." + std::to_string(i)), Login(i, "u"), Sent(i, "/f", 100)});
         return log + Lines({Connect(20, "10.0.0.2"), Login(20, "bob"), Sent(20, "/g", 3000),
                             Sent(1, "/other", 10)});
     },
     false},
    {"SiteFilterMatchingNothing",
     [] {
         std::string log;
         for (int i = 1; i <= 12; ++i)
             log += Lines({Connect(i, "10.0.1." + std::to_string(i % 11)), Login(i, "u")});
         return log;
     },
     false},
    {"DatesOutsideTheWindow",
     [] {
         return Lines({Connect(1, "A", "07Jul97"), Login(1, "bob", "07Jul97"),
                       Connect(2, "A", "08Jul97"), Login(2, "bob", "10Jul97"),
                       Sent(2, "/in", 2048, "09Jul97"), Sent(2, "/out", 2048, "10Jul97"),
                       Connect(3, "B", "09Jul97"), Close(3, "09Jul97"), Close(2, "11Jul97"),
                       Received(2, "/late", 1024, "09Jul97"), "no date at all"});
     },
     true, true},
    {"ManyDaysAndLineEnds",
     [] {
         std::string log;
         const char* ends[] = {"\r\n", "\n", "\r"};
         for (int i = 1; i <= 300; ++i) {
             const std::string date = std::to_string(10 + i % 19) + "Jul97";
             const std::string end = ends[i % 3];
             log += Connect(i, "10.0.0." + std::to_string(i % 4), date) + end;
             log += Login(i, i % 2 ? "ANONYMOUS" : "bob", date) + end;
             log += Sent(i, "/f" + std::to_string(i % 9), 700 * i, date) + end;
             log += Received(i, "/g", 300 * i, date) + end;
             if (i % 4)
                 log += Close(i, date) + end;
         }
         return log;
     }},
    {"LongLines",
     [] {
         // A cut line as the login read ahead, a cut transfer line, and a
         // cut last line without a line end.
         return Lines({Connect(1, "A"), std::string(kLong, 'u') + "ANONYMOUS", Sent(1, "/a", 5),
                       Sent(1, "/" + std::string(kLong, 'n'), 1000), Connect(2, "B"),
                       Login(2, "ANONYMOUS"), Sent(2, "/b", 1024)}) +
                Sent(2, std::string(kLong, 'e'), 1);
     }},
    {"LookAheadAtBlockEnds", BlockEnds, true, false, ExpectBlocksEndingWithConnections},
    {"LookAheadAtBlockEndsWithTheSiteFilterAndDates", BlockEnds, false, true},
    {"FractionalSizesAndReusedNumbers", FractionalSizesAndReusedNumbers},
    {"FractionalSizesWithTheSiteFilter", FractionalSizesAndReusedNumbers, false, true},
    {"FractionalSizesAfterWholeOnes", FractionalSizesAfterWholeOnes},
    {"FractionalSizesAfterWholeOnesWithTheSiteFilter", FractionalSizesAfterWholeOnes, false, true},
};

class ProducersTest : public ::testing::TestWithParam<CCountingCase> {
protected:
    ProducersTest() {
        m_window.m_checked[ControlId::SaveNames] = true;
        m_window.m_checked[ControlId::AllSites] = GetParam().allSites;
        m_window.m_checked[ControlId::NoDateFilter] = !GetParam().dateWindow;
        m_window.m_texts = {{ControlId::Site, "10.0.0.2"}, {ControlId::FromMonth, "07"},
                            {ControlId::FromDay, "08"},    {ControlId::FromYear, "1997"},
                            {ControlId::ToMonth, "07"},    {ControlId::ToDay, "09"},
                            {ControlId::ToYear, "1997"}};
    }

    struct CRun {
        std::string report;
        CRunSummary summary;
        std::string lastLine;
        std::vector<std::string> otherSites;
        bool moreOtherSites = false;
    };

    CRunSettings SetUp(CAnalyzerDlg& dlg, ReportFormat format) {
        dlg.m_clock = [] { return std::time_t{1797858309}; };
        return SettingsOf(m_log, m_dir.Path("report"), format);
    }

    CRun Result(CAnalyzerDlg& dlg) {
        return {ReadFile(m_dir.Path("report")), dlg.GetSummary(), dlg.m_lastLine.m_text,
                dlg.GetFindings().otherSites, dlg.GetFindings().moreOtherSites};
    }

    // The lines longer than the longest line kept.
    std::uint64_t LinesCut() {
        CLogFile file;
        EXPECT_TRUE(file.Open(m_log));
        std::uint64_t cut = 0;
        while (file.HasMoreText()) {
            const std::uint64_t before = file.GetPosition();
            const std::size_t length = file.ReadLine().size();
            cut += file.GetPosition() - before > length + 2;
        }
        return cut;
    }

    // The run's plainest loop, line by line, then the report.
    CRun LineByLine(ReportFormat format) {
        CAnalyzerDlg dlg(m_window);
        CountLineByLine(dlg, SetUp(dlg, format));
        dlg.m_stats.Summary().linesCut = LinesCut();
        EXPECT_TRUE(dlg.WriteReport());
        return Result(dlg);
    }

    CRun InBlocks(ReportFormat format, unsigned threads, unsigned linesPerDispatch) {
        m_window.m_linesPerDispatch = linesPerDispatch;
        CAnalyzerDlg dlg(m_window);
        CRunSettings settings = SetUp(dlg, format);
        settings.readerThreads = threads;
        dlg.RunFromControls(settings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        return Result(dlg);
    }

    CTempDir m_dir;
    CFakeWindow m_window;
    std::string m_log;
};

TEST_P(ProducersTest, BothGiveTheSameRun) {
    m_log = m_dir.Write("ftp.log", GetParam().log());
    if (GetParam().check) {
        GetParam().check(m_log);
        if (HasFailure())
            return;
    }
    const struct {
        ReportFormat format;
        const char* name;
    } formats[] = {
        {ReportFormat::Text, "text"},
        {ReportFormat::Json, "json"},
        {ReportFormat::Csv, "csv"},
        {ReportFormat::CsvFiles, "csv-files"},
        {ReportFormat::CsvDays, "csv-days"},
        {ReportFormat::Html, "html"},
        {ReportFormat::CsvHours, "csv-hours"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const CRun expected = LineByLine(f.format);
        ASSERT_GT(expected.summary.linesRead, 0u);
        for (const unsigned threads : {0u, 1u, 2u, 3u, 5u, 8u})
            // A window served every line, which the loop counts one by one,
            // and windows served less often, whose lines between are
            // counted a stretch at once, up to the next status or dispatch.
            for (const unsigned linesPerDispatch : {1u, 64u, 1000u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, a dispatch every " +
                             std::to_string(linesPerDispatch) + " lines");
                const CRun run = InBlocks(f.format, threads, linesPerDispatch);
                EXPECT_EQ(run.report, expected.report);
                EXPECT_EQ(run.summary, expected.summary);
                EXPECT_EQ(run.lastLine, expected.lastLine);
                EXPECT_EQ(run.otherSites, expected.otherSites);
                EXPECT_EQ(run.moreOtherSites, expected.moreOtherSites);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProducersTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace orvelle
