// The install tree and the Debian package: what they hold, that the desktop's
// and the package's own checkers accept them, and that the package installs
// and its programs run.
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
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

const std::vector<std::string> kInstalled = {
    "usr/bin/orvelle",
    "usr/bin/orvelle-cli",
    "usr/share/applications/orvelle.desktop",
    "usr/share/doc/orvelle/changelog.gz",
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
    "usr/share/man/man1/orvelle-cli.1.gz",
    "usr/share/man/man1/orvelle.1.gz",
    "usr/share/metainfo/org.orvelle.Orvelle.metainfo.xml",
};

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
    // Every option of the command line is in its manual page.
    const Output page = RunShell("LC_ALL=C.UTF-8 MANWIDTH=200 man -l " +
                                 Quoted(usr + "/share/man/man1/orvelle-cli.1.gz") + " 2>/dev/null");
    for (const char* option :
         {"--output", "--site", "--from", "--to", "--save-names", "--format", "--stats", "--quiet",
          "--verbose", "--help", "--version", "-V", "csv-days", "html", "csv-files", "EXIT STATUS",
          "EXAMPLES", "FILES", "130"})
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
    };
    for (const auto& c : cases) {
        const std::string command = "env -u WAYLAND_DISPLAY " + c.environment +
                                    " GDK_BACKEND=x11 " + program + " " + c.args;
        const Output result = RunShell(command);
        EXPECT_EQ(result.status, c.status) << command << "\n" << result.text;
        if (!c.output.empty())
            EXPECT_EQ(result.text, c.output) << command;
        else
            EXPECT_EQ(result.text.rfind("Usage: orvelle\n", 0), 0u) << result.text;
    }
}

TEST(InstallTest, ThePackageHasNoLintianErrorAndInstalls) {
    CTempDir dir;
    const Output pack =
        RunShell("cd " + Quoted(ORVELLE_BUILD_DIR) + " && " + Quoted(ORVELLE_CPACK) +
                 " -G DEB -D CPACK_OUTPUT_FILE_PREFIX=" + Quoted(dir.Root().string()) + " -B " +
                 Quoted(dir.Root().string()));
    ASSERT_EQ(pack.status, 0) << pack.text;
    const std::string deb = dir.Path("orvelle_1.1.0.1_amd64.deb");
    ASSERT_TRUE(std::filesystem::exists(deb)) << pack.text;

    // The dependencies come from the programs' libraries.
    const Output depends = RunShell("dpkg-deb -f " + Quoted(deb) + " Depends");
    EXPECT_NE(depends.text.find("libc6"), std::string::npos) << depends.text;
    EXPECT_NE(depends.text.find("libwxgtk3.2"), std::string::npos) << depends.text;
    // The gzip inflater: ISA-L's where the build found it, else zlib.
    EXPECT_TRUE(depends.text.find("libisal2") != std::string::npos ||
                depends.text.find("zlib1g") != std::string::npos)
        << depends.text;
    const Output contents = RunShell("dpkg-deb -c " + Quoted(deb));
    for (const std::string& file : kInstalled)
        EXPECT_NE(contents.text.find("./" + file + "\n"), std::string::npos) << file;

    const Output lint = RunShell("lintian --fail-on error " + Quoted(deb));
    EXPECT_EQ(lint.status, 0) << lint.text;
    EXPECT_EQ(lint.text.find("E: "), std::string::npos) << lint.text;

    // Into the machine itself, where that is allowed: as root, and only when
    // the package is not installed already (it would be removed afterwards).
    if (::geteuid() != 0) {
        std::puts("not root: the package is not installed into the machine");
        return;
    }
    // One test of this kind at a time on the machine; dpkg's own lock may be
    // held a while by someone else.
    const std::string lock = "flock -w 600 /tmp/orvelle-package-test.lock ";
    if (RunShell("dpkg-query -W -f='${Status}' orvelle").text.find("installed") !=
        std::string::npos) {
        std::puts("orvelle is installed already: left as it is");
        return;
    }
    // dpkg gives up at once while another one holds its lock: try again a while.
    const auto dpkg = [&](const std::string& args) {
        return RunShell(lock + "sh -c 'for i in $(seq 120); do dpkg " + args +
                        " && exit 0; sleep 5; done; exit 1'");
    };
    const Output installed = dpkg("-i " + deb);
    ASSERT_EQ(installed.status, 0) << installed.text;
    const Output cli = RunShell("/usr/bin/orvelle-cli --version");
    const Output gui = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/orvelle --version");
    const Output removed = dpkg("-r orvelle");
    EXPECT_EQ(cli.text, "orvelle-cli 1.1\n");
    EXPECT_EQ(gui.text, "orvelle 1.1\n");
    EXPECT_EQ(removed.status, 0) << removed.text;
    EXPECT_FALSE(std::filesystem::exists("/usr/bin/orvelle-cli"));
}

} // namespace
} // namespace orvelle
