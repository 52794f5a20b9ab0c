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
    const std::string path = m_dir.Path("c") + ":" + m_dir.Path("a") + ":" + m_dir.Path("b");
    EXPECT_EQ(FindProgram("gedit", path), wanted);
    EXPECT_EQ(FindProgram("kate", path), "");
    EXPECT_EQ(FindProgram("gedit", m_dir.Path("a")), "");
}

TEST_F(FindProgramTest, ProgramWithASlashIsTakenAsItIs) {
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

// The command line of the Windows editor: the start-up code of the program
// splits it again, and each name must come back whole and unchanged.
TEST(QuoteWindowsArgument, TheArgumentComesBackAsItWas) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"Results.rpt", R"("Results.rpt")"},
        {R"(C:\Reports\week 27.rpt)", R"("C:\Reports\week 27.rpt")"},
        {"", R"("")"},
        {"a & b | c > d", R"("a & b | c > d")"},
        {R"(say "hi".rpt)", R"("say \"hi\".rpt")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(C:\dir\)", R"("C:\dir\\")"},
        {R"(\\server\share\r.rpt)", R"("\\server\share\r.rpt")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

} // namespace
} // namespace orvelle::test
