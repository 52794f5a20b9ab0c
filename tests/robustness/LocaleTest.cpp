// Under a German or a French locale the report is byte for byte the one
// written under the C locale: decimal points, month and weekday names and
// the reading of numbers do not follow the locale. The locales are built
// with the tests (localedef) and found through LOCPATH, so they exist
// wherever the tests run.
#include "robustness/Cli.h"
#include "robustness/Robustness.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>

#ifdef ORVELLE_SANITIZED
// glibc's newlocale keeps the search path it builds from LOCPATH (66 bytes a
// call, allocated in argz_add_sep); the leak checker is told to let that one
// pass. The pattern matches anywhere in a frame's name, so it holds for the
// exported name a stack shows without glibc's debug symbols ("argz_add_sep")
// and for the internal one shown with them ("__argz_add_sep").
extern "C" const char* __lsan_default_suppressions() {
    return "leak:argz_add_sep\n";
}
#endif

namespace orvelle {
namespace {

using namespace test;

const std::string kLocales = ORVELLE_LOCALES;
const char* const kLocaleNames[] = {"de_DE.UTF-8", "fr_FR.UTF-8"};

// Switches the whole process, C and C++, to `name`; false when it does not exist.
bool UseLocale(const char* name) {
    ::setenv("LOCPATH", kLocales.c_str(), 1);
    if (!std::setlocale(LC_ALL, name))
        return false;
    std::locale::global(std::locale(name));
    return true;
}

class LocaleTest : public CRunFixture {
protected:
    ~LocaleTest() override {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

// small.log with sizes that have fractions and exponents, in the date window.
std::string LogWithFractions() {
    return ReadFile(kData + "/small.log") +
           "[5] Fri 11Jul97 00:00:02 (000030) connected (Local address 10.1.1.1)\r\n"
           "[2] Fri 11Jul97 00:00:03 (000030) USER eve\r\n"
           "[3] Fri 11Jul97 00:00:04 (000030) Sent file /a successfully (1 sec - 1572864.75 "
           "bytes)\r\n"
           "[3] Fri 11Jul97 00:00:05 (000030) Sent file /b successfully (1 sec - 2.5e6 bytes)\r\n"
           "[4] Fri 11Jul97 00:00:06 (000030) Received file /c successfully (1 sec - ,5 bytes)\r\n";
}

TEST_F(LocaleTest, TheReportIsTheSameUnderGermanAndFrenchLocales) {
    m_window.m_checked[ControlId::SaveNames] = true;
    m_window.m_checked[ControlId::NoDateFilter] = false;
    m_window.m_texts[ControlId::FromMonth] = "07";
    m_window.m_texts[ControlId::FromDay] = "09";
    m_window.m_texts[ControlId::FromYear] = "1997";
    const std::string log = LogWithFractions();
    const std::string c = Run(log);
    ExpectCompleted();
    ASSERT_NE(c.find("From : Wednesday, July, 09, 1997.\r\nTo : Monday, December, 21, 2026.\r\n"),
              std::string::npos);
    ASSERT_NE(c.find("Site : 10.1.1.1\r\nTotal Mbytes downloaded : 3.88 MB\r\n"),
              std::string::npos);

    for (const char* name : kLocaleNames) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(UseLocale(name)) << "the locale was not built into " << kLocales;
        // The locale is really in force: it writes numbers and dates its own way.
        char number[32], day[64];
        std::snprintf(number, sizeof number, "%.2f", 1.5);
        EXPECT_STREQ(number, "1,50");
        const std::tm monday{0, 0, 0, 21, 11, 126, 1, 0, 0, 0, nullptr};
        std::strftime(day, sizeof day, "%A", &monday);
        EXPECT_STRNE(day, "Monday");
        EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);

        EXPECT_EQ(Run(log), c);
        ExpectCompleted();
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
}

TEST(LocaleCliTest, TheProgramWritesTheSameReportUnderGermanAndFrenchLocales) {
    CTempDir dir;
    const std::string log = dir.Write("ftp.log", LogWithFractions());
    const std::vector<std::string> args = {"--save-names", "--from",     "07/09/1997",
                                           "--to",         "07/11/1997", log};
    const CCliResult c = RunCli({args, {"LC_ALL=C", "LANG=C"}, "", false});
    ASSERT_EQ(c.status, 0) << c.err;
    for (const char* name : kLocaleNames) {
        SCOPED_TRACE(name);
        const std::string locale = name;
        const CCliResult localised =
            RunCli({args,
                    {"LC_ALL=" + locale, "LANG=" + locale, "LANGUAGE=" + locale.substr(0, 2),
                     "LOCPATH=" + kLocales},
                    "",
                    false});
        EXPECT_EQ(localised.status, 0);
        EXPECT_EQ(localised.err, c.err);
        // Only the time of writing may differ.
        const auto masked = [](std::string report) {
            const auto date = report.find("Date : ");
            return report.erase(date, report.find("\r\n", date) - date);
        };
        EXPECT_EQ(masked(localised.out), masked(c.out));
    }
}

} // namespace
} // namespace orvelle
