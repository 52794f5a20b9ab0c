// Finding the editor on the search path.
#include "EditorLauncher.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

namespace fs = std::filesystem;

class FindProgramTest : public ::testing::Test {
protected:
    // The permissions replace those the file was created with, so owner_read leaves no execute bit
    // at all.
    std::string Make(const std::string& name, fs::perms perms) {
        const std::string path = m_dir.Write(name, "#!/bin/sh\n");
        fs::permissions(path, perms);
        return path;
    }
    CTempDir m_dir;
};

TEST_F(FindProgramTest, TakesTheFirstExecutableFileOnThePath) {
    fs::create_directories(m_dir.Path("a"));
    fs::create_directories(m_dir.Path("b"));
    fs::create_directories(m_dir.Path("c/gedit")); // a folder is no program
    Make("a/gedit", fs::perms::owner_read);        // not executable
    const std::string wanted = Make("b/gedit", fs::perms::owner_all);
    // The search meets the folder c/gedit first, then the file without execute permission in a,
    // and must pass over both to reach b/gedit.
    const std::string path = m_dir.Path("c") + ":" + m_dir.Path("a") + ":" + m_dir.Path("b");
    EXPECT_EQ(FindProgram("gedit", path), wanted);
    EXPECT_EQ(FindProgram("kate", path), "");
    // A name that matches but cannot be executed gives the same empty result as no match.
    EXPECT_EQ(FindProgram("gedit", m_dir.Path("a")), "");
}

// An empty entry of the search path, first, last, between two others or the
// whole of it, names the current folder, where it stands in the order; a
// path without one never looks there.
TEST_F(FindProgramTest, AnEmptyEntryNamesTheCurrentFolder) {
    fs::create_directories(m_dir.Path("work"));
    fs::create_directories(m_dir.Path("a"));
    fs::create_directories(m_dir.Path("b"));
    Make("work/gedit", fs::perms::owner_all);
    const std::string b = Make("b/gedit", fs::perms::owner_all);
    const std::string a = m_dir.Path("a"), bin = m_dir.Path("b");
    const struct {
        std::string path;
        std::string found;
    } cases[] = {
        {"", "./gedit"},
        {":" + a, "./gedit"},
        {a + ":", "./gedit"},
        {a + "::" + bin, "./gedit"},
        {a + ":" + bin + ":", b},
        {a + ":" + bin, b},
        {a, ""},
        {a + ":" + a, ""},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir.Path("work"));
    for (const auto& c : cases)
        EXPECT_EQ(FindProgram("gedit", c.path), c.found) << '"' << c.path << '"';
    fs::current_path(previous);
}

TEST_F(FindProgramTest, ProgramWithASlashIsTakenAsItIs) {
    // The search path is empty in both calls, so the program can be found only through the slash
    // in its name, and it must still exist.
    const std::string program = Make("editor", fs::perms::owner_all);
    EXPECT_EQ(FindProgram(program, ""), program);
    EXPECT_EQ(FindProgram(m_dir.Path("missing"), ""), "");
}

TEST(EditorCandidates, EndWithTheDesktopOpener) {
    const auto& candidates = GetEditorCandidates();
    ASSERT_FALSE(candidates.empty());
#if defined(_WIN32)
    EXPECT_EQ(candidates.front().program, "notepad.exe");
#elif !defined(__APPLE__)
    EXPECT_EQ(candidates.back().program, "xdg-open");
#endif
}

} // namespace
} // namespace orvelle::test
