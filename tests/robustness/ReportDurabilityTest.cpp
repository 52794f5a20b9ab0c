// A report takes the place of the old one whole and on the disk: its data is
// flushed before the rename that makes it the report, and a report reached
// through links, relative ones in other folders among them, is replaced where
// it lies instead of being written over in place.
#include "robustness/Cli.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace orvelle {
namespace {

using namespace test;
namespace fs = std::filesystem;

const std::string kSmallLog = std::string(ORVELLE_TEST_DATA) + "/small.log";

// Every entry below a folder with its kind and, for links, their target.
std::map<std::string, std::string> Entries(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        entries[name] = entry.is_symlink()        ? "-> " + fs::read_symlink(entry.path()).string()
                        : entry.is_directory()    ? "folder"
                        : entry.is_regular_file() ? "file"
                                                  : "other";
    }
    return entries;
}

// The calls that the recorder library saw, each as its fields.
std::vector<std::vector<std::string>> Calls(const std::string& log) {
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        calls.push_back(fields);
    }
    return calls;
}

// The environment that makes orvelle-cli record its calls into `log`.
std::vector<std::string> RecordingInto(const std::string& log) {
    // A sanitized program wants its own runtime first among the libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + ORVELLE_CALL_RECORDER, "ORVELLE_CALL_LOG=" + log,
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                "verify_asan_link_order=0"};
}

TEST(ReportDurabilityTest, TheReportIsOnTheDiskBeforeItReplacesTheOldOne) {
    const struct {
        const char* name;
        const char* format;
        bool old;    // a report from before is replaced
        bool linked; // the report is named through a link in another folder
    } cases[] = {
        {"a new report", "text", false, false},
        {"an old report replaced", "text", true, false},
        {"an old page replaced", "html", true, false},
        {"through a link", "json", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        fs::create_directories(dir.Path("sub"));
        const std::string report = dir.Path("report.out");
        if (c.old)
            dir.Write("report.out", "an earlier report\r\n");
        if (c.linked)
            fs::create_symlink("../report.out", dir.Path("sub/link.out"));
        const std::string calls = dir.Path("calls");
        const CCliResult result = RunCli({{"-q", "--format", c.format, "-o",
                                           c.linked ? "sub/link.out" : "report.out", kSmallLog},
                                          RecordingInto(calls),
                                          dir.Root().string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(ReadFile(report), "an earlier report\r\n");

        // The one rename onto the report, and before it a flush of the file
        // that it renames.
        const auto recorded = Calls(calls);
        std::size_t renames = 0;
        bool flushedFirst = false;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            const auto& call = recorded[i];
            if (call.size() != 3 || call[0] != "rename" ||
                fs::path(call[2]).filename() != "report.out")
                continue;
            ++renames;
            const fs::path temporary = fs::path(call[1]).filename();
            EXPECT_NE(temporary, "report.out");
            for (std::size_t k = 0; k < i; ++k)
                flushedFirst =
                    flushedFirst || (recorded[k].size() == 2 &&
                                     (recorded[k][0] == "fsync" || recorded[k][0] == "fdatasync") &&
                                     fs::path(recorded[k][1]).filename() == temporary);
        }
        EXPECT_EQ(renames, 1u) << ReadFile(calls);
        EXPECT_TRUE(flushedFirst) << ReadFile(calls);
    }
}

// Links of every kind that lead from another folder to the report: the file
// they lead to gets the new report as a new file (a hard link to the old one
// keeps the old bytes), the links and every other file stay as they were, and
// a file of the same name in the working folder is left alone.
TEST(ReportDurabilityTest, AReportReachedThroughRelativeLinksElsewhereIsReplaced) {
    const CCliResult expected = RunCli({{"-q", "--format", "csv", kSmallLog}, {}, "", false});
    ASSERT_EQ(expected.status, 0);
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name, target
        const char* report;                                     // the path given
        const char* written;                                    // the file the links reach
    } cases[] = {
        {"beside the link", {{"sub/link.csv", "r.csv"}}, "sub/link.csv", "sub/r.csv"},
        {"in the folder above", {{"sub/link.csv", "../r.csv"}}, "sub/link.csv", "r.csv"},
        {"in a folder below",
         {{"sub/link.csv", "deeper/r.csv"}},
         "sub/link.csv",
         "sub/deeper/r.csv"},
        {"two folders up",
         {{"sub/deeper/link.csv", "../../r.csv"}},
         "sub/deeper/link.csv",
         "r.csv"},
        {"a chain through a third folder",
         {{"sub/link.csv", "../other/hop.csv"}, {"other/hop.csv", "r.csv"}},
         "sub/link.csv",
         "other/r.csv"},
        {"through a linked folder",
         {{"via", "sub"}, {"sub/link.csv", "r.csv"}},
         "via/link.csv",
         "sub/r.csv"},
        {"named by its full path", {{"sub/link.csv", "r.csv"}}, "", "sub/r.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        for (const char* folder : {"sub/deeper", "other", "keep"})
            fs::create_directories(dir.Path(folder));
        // The old report and a file of its name in the working folder, each
        // with a hard link that keeps what it holds now.
        const std::string decoy = "r.csv";
        for (const std::string& name : {std::string(c.written), decoy}) {
            if (fs::exists(dir.Path(name)))
                continue;
            dir.Write(name, "old " + name + "\r\n");
            fs::create_hard_link(dir.Path(name),
                                 dir.Path("keep/" + fs::path(name).filename().string() +
                                          std::to_string(std::hash<std::string>()(name))));
        }
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target, dir.Path(name));
        const auto before = Entries(dir.Root());

        const std::string given = *c.report ? c.report : dir.Path("sub/link.csv");
        const CCliResult result =
            RunCli({{"-q", "--format", "csv", "-o", given, kSmallLog}, {}, dir.Root().string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(dir.Path(c.written)), expected.out);
        // Replaced, not written over: the old file's bytes are still there.
        for (const auto& entry : fs::directory_iterator(dir.Path("keep"))) {
            const std::string kept = ReadFile(entry.path().string());
            EXPECT_EQ(kept.rfind("old ", 0), 0u) << entry.path() << ": " << kept;
        }
        if (std::string(c.written) != decoy) {
            EXPECT_EQ(ReadFile(dir.Path(decoy)), "old " + decoy + "\r\n");
        }
        EXPECT_EQ(Entries(dir.Root()), before);
    }
}

} // namespace
} // namespace orvelle
