// The version of CMake's project is the one that every part of the product
// shows: the generated header, both programs' --version, the dialog's caption
// and About box, and the package data written by hand (the newest entry of the
// Debian changelog and of the AppStream releases).
#include "Version.h"

#include "DialogTemplates.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

namespace orvelle {
namespace {

const std::string kProjectVersion = ORVELLE_PROJECT_VERSION;

// The first two numbers of the project's version: the version the programs show.
std::string ShortVersion() {
    const std::size_t second = kProjectVersion.find('.', kProjectVersion.find('.') + 1);
    return kProjectVersion.substr(0, second);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What `command` writes to standard output.
std::string OutputOf(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    return out;
}

std::string LabelOfAbout(std::size_t index) {
    return std::string(kAboutDialogTemplate.controls[index].text);
}

TEST(VersionTest, TheHeaderIsTheProjectVersion) {
    EXPECT_EQ(ORVELLE_FULL_VERSION, kProjectVersion);
    EXPECT_EQ(ORVELLE_VERSION, ShortVersion());
    EXPECT_EQ(std::to_string(ORVELLE_VERSION_MAJOR) + "." + std::to_string(ORVELLE_VERSION_MINOR) +
                  "." + std::to_string(ORVELLE_VERSION_PATCH) + "." +
                  std::to_string(ORVELLE_VERSION_TWEAK),
              kProjectVersion);
}

TEST(VersionTest, ProgramsAndDialogShowIt) {
    const std::string version = ShortVersion();
    EXPECT_EQ(OutputOf(std::string("'") + ORVELLE_CLI + "' --version"),
              "orvelle-cli " + version + "\n");
    EXPECT_EQ(OutputOf(std::string("'") + ORVELLE_PROGRAM + "' --version"),
              "orvelle " + version + "\n");
    EXPECT_EQ(kMainDialogTemplate.caption, "Orvelle " + version);
    EXPECT_EQ(LabelOfAbout(1), "Orvelle Version " + version);
}

TEST(VersionTest, PackageDataNamesItAsTheNewestRelease) {
    const std::string data = ORVELLE_DATA_DIR;
    // The first line of a Debian changelog: "package (version) distribution; urgency",
    // the version as the packages carry it: 1.1.0.1 is 1.1.0-1.
    EXPECT_EQ(std::string(ORVELLE_DEBIAN_VERSION),
              std::regex_replace(kProjectVersion, std::regex("\\.([0-9]+)$"), "-$1"));
    const std::string changelog = ReadText(data + "/changelog");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')),
              "orvelle (" + std::string(ORVELLE_DEBIAN_VERSION) + ") unstable; urgency=medium");
    // AppStream lists the releases newest first.
    const std::string metainfo = ReadText(data + "/org.orvelle.Orvelle.metainfo.xml");
    std::smatch release;
    ASSERT_TRUE(std::regex_search(metainfo, release, std::regex("<release version=\"([^\"]*)\"")));
    EXPECT_EQ(release[1], kProjectVersion);
}

} // namespace
} // namespace orvelle
