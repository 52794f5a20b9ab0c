// The install tree and the Debian packages: what they hold, that the desktop's
// and the packages' own checkers accept them, and that the packages install
// and their programs run.
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace orvelle {
namespace {

using namespace test;

struct Output {
    int status;
    std::string text; // standard output and standard error together
};

// Runs a shell command and collects what it writes.
Output RunShell(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, "cannot start " + command};
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The files of each package; an installation holds both.
const std::vector<std::string> kCliFiles = {
    "usr/bin/orvelle-cli",
    "usr/share/doc/orvelle-cli/changelog.Debian.gz",
    "usr/share/doc/orvelle-cli/copyright",
    "usr/share/doc/orvelle-cli/examples/ftp.log",
    "usr/share/lintian/overrides/orvelle-cli",
    "usr/share/man/man1/orvelle-cli.1.gz",
};
const std::vector<std::string> kDesktopFiles = {
    "usr/bin/orvelle",
    "usr/share/applications/orvelle.desktop",
    "usr/share/doc/orvelle/changelog.Debian.gz",
    "usr/share/doc/orvelle/copyright",
    "usr/share/icons/hicolor/128x128/apps/orvelle.png",
    "usr/share/icons/hicolor/16x16/apps/orvelle.png",
    "usr/share/icons/hicolor/22x22/apps/orvelle.png",
    "usr/share/icons/hicolor/24x24/apps/orvelle.png",
    "usr/share/icons/hicolor/256x256/apps/orvelle.png",
    "usr/share/icons/hicolor/32x32/apps/orvelle.png",
    "usr/share/icons/hicolor/48x48/apps/orvelle.png",
    "usr/share/icons/hicolor/64x64/apps/orvelle.png",
    "usr/share/icons/hicolor/scalable/apps/orvelle.svg",
    "usr/share/lintian/overrides/orvelle",
    "usr/share/man/man1/orvelle.1.gz",
    "usr/share/metainfo/org.orvelle.Orvelle.metainfo.xml",
};

std::vector<std::string> Sorted(std::vector<std::string> files) {
    std::sort(files.begin(), files.end());
    return files;
}

// An installation by hand: both packages' files but the package checker's overrides.
const std::vector<std::string> kInstalled = [] {
    std::vector<std::string> files;
    for (const auto* package : {&kCliFiles, &kDesktopFiles})
        for (const std::string& file : *package)
            if (file.find("/lintian/") == std::string::npos)
                files.push_back(file);
    return Sorted(files);
}();

std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(InstallTest, TheTreeHoldsProgramsPagesDesktopEntryIconsAndMetadata) {
    CTempDir dir;
    const std::string root = dir.Path("root");
    const Output install = RunShell("DESTDIR=" + Quoted(root) + " " + Quoted(ORVELLE_CMAKE) +
                                    " --install " + Quoted(ORVELLE_BUILD_DIR) + " --prefix /usr");
    ASSERT_EQ(install.status, 0) << install.text;
    EXPECT_EQ(FilesBelow(root), kInstalled);

    const std::string usr = root + "/usr";
    const struct {
        std::string command;
        std::string output; // all it may say
    } checks[] = {
        {"desktop-file-validate " + Quoted(usr + "/share/applications/orvelle.desktop"), ""},
        {"appstreamcli validate --no-net " +
             Quoted(usr + "/share/metainfo/org.orvelle.Orvelle.metainfo.xml") + " >/dev/null",
         ""},
        // Rendered with every warning of the formatter turned on.
        {"LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
             Quoted(usr + "/share/man/man1/orvelle-cli.1.gz") + " >/dev/null",
         ""},
        {"LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
             Quoted(usr + "/share/man/man1/orvelle.1.gz") + " >/dev/null",
         ""},
        {Quoted(usr + "/bin/orvelle-cli") + " --version", "orvelle-cli 1.1\n"},
        {"env -u DISPLAY -u WAYLAND_DISPLAY " + Quoted(usr + "/bin/orvelle") + " --version",
         "orvelle 1.1\n"},
    };
    for (const auto& c : checks) {
        const Output result = RunShell(c.command);
        EXPECT_EQ(result.status, 0) << c.command << "\n" << result.text;
        EXPECT_EQ(result.text, c.output) << c.command;
    }
    // A file manager opens a log, plain or compressed, with the dialog.
    const std::string entry = ReadFile(usr + "/share/applications/orvelle.desktop");
    EXPECT_NE(entry.find("\nExec=orvelle %f\n"), std::string::npos) << entry;
    for (const char* type : {"text/plain;", "text/x-log;", "application/gzip;",
                             "application/x-bzip;", "application/x-xz;", "application/zstd;"})
        EXPECT_NE(entry.find(type), std::string::npos) << type;
    // Every option of the command line is in its manual page.
    const Output page = RunShell("LC_ALL=C.UTF-8 MANWIDTH=200 man -l " +
                                 Quoted(usr + "/share/man/man1/orvelle-cli.1.gz") + " 2>/dev/null");
    for (const char* option : {"--output",     "--site",
                               "--from",       "--to",
                               "--save-names", "--format",
                               "--stats",      "--quiet",
                               "--verbose",    "--help",
                               "--version",    "-V",
                               "--lf",         "csv-days",
                               "html",         "csv-files",
                               "EXIT STATUS",  "EXAMPLES",
                               "FILES",        "130",
                               "LOG LINES",    "ORVELLE_READER_THREADS"})
        EXPECT_NE(page.text.find(option), std::string::npos) << option;
}

// Where no display answers, the desktop program says so and ends with status
// 1, which make run takes as the sign to run orvelle-cli instead; --version
// and --help need no display.
TEST(InstallTest, TheDesktopProgramWithoutADisplay) {
    const std::string program = Quoted(std::string(ORVELLE_BUILD_DIR) + "/orvelle");
    const struct {
        std::string environment;
        std::string args;
        int status;
        std::string output;
    } cases[] = {
        {"DISPLAY=:4711", "", 1, "orvelle: no display could be opened\n"},
        {"-u DISPLAY", "", 1, "orvelle: no display could be opened\n"},
        {"-u DISPLAY", "--version", 0, "orvelle 1.1\n"},
        {"DISPLAY=:4711", "--help", 0, ""},
        // Usage errors need no display either.
        {"DISPLAY=:4711", "-x", 2, "orvelle: unknown option -x\nTry 'orvelle --help'.\n"},
        {"DISPLAY=:4711", "a.log b.log", 2, "orvelle: one log at a time\nTry 'orvelle --help'.\n"},
        {"DISPLAY=:4711", "-- -x", 1, "orvelle: no display could be opened\n"},
    };
    for (const auto& c : cases) {
        const std::string command = "env -u WAYLAND_DISPLAY " + c.environment +
                                    " GDK_BACKEND=x11 " + program + " " + c.args;
        const Output result = RunShell(command);
        EXPECT_EQ(result.status, c.status) << command << "\n" << result.text;
        if (!c.output.empty())
            EXPECT_EQ(result.text, c.output) << command;
        else
            EXPECT_EQ(result.text.rfind("Usage: orvelle [LOG]\n", 0), 0u) << result.text;
    }
}

// The lines of `text`, without the one lintian adds when it runs as root.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line != "running with root privileges is not recommended!")
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The regular files a package holds, as "usr/...".
std::vector<std::string> FilesOf(const std::string& deb) {
    std::vector<std::string> files;
    for (const std::string& line : Lines(RunShell("dpkg-deb -c " + Quoted(deb)).text))
        if (!line.empty() && line[0] == '-')
            files.push_back(line.substr(line.find("./") + 2));
    return Sorted(files);
}

// Every package apt would install for `deb` on a system with nothing installed: the whole
// closure of its dependencies.
std::vector<std::string> ClosureOf(const std::string& deb) {
    std::vector<std::string> packages;
    const Output apt =
        RunShell("apt-get install --simulate -o Dir::State::status=/dev/null " + Quoted(deb));
    for (const std::string& line : Lines(apt.text))
        if (line.rfind("Inst ", 0) == 0)
            packages.push_back(line.substr(5, line.find(' ', 5) - 5));
    return packages;
}

bool AnyMatches(const std::vector<std::string>& names, const std::string& part) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return name.find(part) != std::string::npos;
    });
}

struct Package {
    std::string name;
    const std::vector<std::string>& files;
    std::string page;  // its manual page
    bool toolkit;      // whether it pulls GTK and wxWidgets
    std::string check; // a command that shows its program runs
    std::string version;
};

const std::string kArch = [] {
    std::string arch = RunShell("dpkg --print-architecture").text;
    return arch.substr(0, arch.find('\n'));
}();

const Package kPackages[] = {
    {"orvelle-cli", kCliFiles, "usr/share/man/man1/orvelle-cli.1.gz", false,
     "/usr/bin/orvelle-cli --version", "orvelle-cli 1.1\n"},
    {"orvelle", kDesktopFiles, "usr/share/man/man1/orvelle.1.gz", true,
     "env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/orvelle --version", "orvelle 1.1\n"},
};

std::string DebOf(const std::string& folder, const Package& package) {
    return folder + "/" + package.name + "_" + ORVELLE_DEBIAN_VERSION + "_" + kArch + ".deb";
}

// The packages as make package builds them, twice, each time in a build folder of its own.
class PackagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // CTest runs tests side by side: the builds below, in the same folders, and the
        // installations take turns through a lock beside them.
        s_lock = ::open((std::string(ORVELLE_BUILD_DIR) + "/packages.lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (s_lock >= 0)
            ::flock(s_lock, LOCK_EX);
        s_dir = new CTempDir;
        for (const char* build : {"a", "b"}) {
            const Output made =
                RunShell("JOBS=4 bash " +
                         Quoted(std::string(ORVELLE_SOURCE_DIR) + "/scripts/build-packages.sh") +
                         " " + Quoted(std::string(ORVELLE_BUILD_DIR) + "/packages-" + build) + " " +
                         Quoted(s_dir->Path(build)));
            s_built = s_built && made.status == 0;
            if (made.status != 0)
                s_log += made.text;
        }
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        if (s_lock >= 0)
            ::close(s_lock);
        s_lock = -1;
    }
    void SetUp() override { ASSERT_TRUE(s_built) << s_log; }

    static int s_lock;
    static CTempDir* s_dir;
    static bool s_built;
    static std::string s_log;
};
int PackagesTest::s_lock = -1;
CTempDir* PackagesTest::s_dir = nullptr;
bool PackagesTest::s_built = true;
std::string PackagesTest::s_log;

// Each package holds its files and no others, pulls the toolkit only for the dialog, has
// nothing lintian would say at its most pedantic (the hardening checks among it), and is the
// same to the byte from both builds, its manual page dated by the release.
TEST_F(PackagesTest, HoldTheirFilesAreLintianCleanAndTheSameFromTwoBuilds) {
    // The newest entry's closing line: " -- NAME <MAIL>  Wed, 23 Dec 2026 12:00:00 +0000".
    const Output released =
        RunShell("date -u +%F -d \"$(sed -n 's/^ -- .*>  //p' " +
                 Quoted(std::string(ORVELLE_SOURCE_DIR) + "/data/changelog") + " | head -n 1)\"");
    ASSERT_EQ(released.status, 0) << released.text;
    const std::string release = released.text.substr(0, released.text.find('\n'));

    for (const Package& package : kPackages) {
        SCOPED_TRACE(package.name);
        const std::string deb = DebOf(s_dir->Path("a"), package);
        ASSERT_TRUE(std::filesystem::exists(deb)) << deb;
        EXPECT_EQ(FilesOf(deb), Sorted(package.files));

        const std::vector<std::string> closure = ClosureOf(deb);
        EXPECT_TRUE(AnyMatches(closure, "libc6")) << "no closure from apt for " << deb;
        EXPECT_EQ(AnyMatches(closure, "gtk"), package.toolkit);
        EXPECT_EQ(AnyMatches(closure, "libwx"), package.toolkit);
        // Both programs read compressed logs.
        for (const char* library : {"libbz2-1.0", "liblzma5", "libzstd1"})
            EXPECT_TRUE(AnyMatches(closure, library)) << library;
        // The gzip inflater: ISA-L's where the build found it, else zlib.
        EXPECT_TRUE(AnyMatches(closure, "libisal2") || AnyMatches(closure, "zlib1g"));

        const Output lint = RunShell("lintian --display-info --pedantic " + Quoted(deb));
        EXPECT_EQ(Lines(lint.text), std::vector<std::string>{}) << lint.text;

        const std::string again = DebOf(s_dir->Path("b"), package);
        // Compared whole, without printing the bytes.
        EXPECT_TRUE(ReadFile(deb) == ReadFile(again))
            << "two builds gave different packages: " << deb << ", " << again;
        const Output page = RunShell("dpkg-deb --fsys-tarfile " + Quoted(deb) + " | tar -xO ./" +
                                     package.page + " | gzip -dc | grep '^\\.TH '");
        EXPECT_NE(page.text.find("\"" + release + "\""), std::string::npos) << page.text;
    }
}

// Into the machine itself, where that is allowed: as root, and only when neither
// package is installed already (they are removed afterwards). The command line
// first and alone, then the dialog; both programs answer, and removing leaves
// none of their files.
TEST_F(PackagesTest, InstallWithAptRunAndRemoveCleanly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the packages are not installed into the machine";
    for (const Package& package : kPackages)
        if (RunShell("dpkg-query -W -f='${Status}' " + package.name).text.find(" installed") !=
            std::string::npos)
            GTEST_SKIP() << package.name << " is installed already: left as it is";
    // One test of this kind at a time on the machine; apt waits a while for dpkg's lock,
    // which someone else may hold. dpkg needs the system folders in PATH, which a bare
    // environment may leave out.
    const auto apt = [](const std::string& args) {
        return RunShell(
            "PATH=\"${PATH:-/usr/bin:/bin}:/usr/sbin:/sbin\" "
            "flock -w 600 /tmp/orvelle-package-test.lock env DEBIAN_FRONTEND=noninteractive "
            "apt-get -y -q -o DPkg::Lock::Timeout=600 " +
            args + " </dev/null");
    };
    std::string names;
    for (const Package& package : kPackages) {
        SCOPED_TRACE(package.name);
        const Output installed = apt("install " + Quoted(DebOf(s_dir->Path("a"), package)));
        ASSERT_EQ(installed.status, 0) << installed.text;
        const Output run = RunShell(package.check);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.text, package.version);
        names += " " + package.name;
    }
    const Output removed = apt("remove" + names);
    EXPECT_EQ(removed.status, 0) << removed.text;
    for (const Package& package : kPackages) {
        EXPECT_EQ(RunShell("dpkg-query -W -f='${Status}' " + package.name).text.find(" installed"),
                  std::string::npos)
            << package.name;
        for (const std::string& file : package.files)
            EXPECT_FALSE(std::filesystem::exists("/" + file)) << file;
    }
}

} // namespace
} // namespace orvelle
