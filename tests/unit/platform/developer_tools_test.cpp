// Tool lookup on a sandbox search path holding stand-in programs.

#include "platform/developer_tools.hpp"

#include <gtest/gtest.h>

#include "platform/facade_paths.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sorrelbay::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Creates the parent directories, then writes a small script with owner read, write and execute
// only. The execute bit is what lets POSIX lookup accept the file.
void make_program(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Changes the working directory for the life of the guard.
class CurrentDirectory {
public:
    // The old directory is read in the initializer, before the change, so the destructor can
    // return to it.
    explicit CurrentDirectory(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() {
        // Restore errors are swallowed because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path old_;
};

TEST(DeveloperTools, SearchPathSplitting) {
    // Windows splitting honours double quotes, so the ';' in "C:\b;c" stays in that entry and the
    // quotes are dropped. The empty entry from ";;" is kept, and an empty value gives one empty
    // entry.
    EXPECT_EQ(split_windows_search_path(std::filesystem::path("C:\\a;\"C:\\b;c\";;D:\\d")),
              (Paths{"C:\\a", "C:\\b;c", "", "D:\\d"}));
    EXPECT_EQ(split_windows_search_path(std::filesystem::path("")), (Paths{""}));
    // POSIX splitting treats a quote as an ordinary character and keeps the empty entry from "::".
    EXPECT_EQ(split_posix_search_path(std::filesystem::path("/usr/bin::/opt/x\"y")),
              (Paths{"/usr/bin", "", "/opt/x\"y"}));
}

TEST(DeveloperTools, Candidates) {
    const std::filesystem::path dir = "d";
    const std::optional<std::string> defaults{std::string(kDefaultExecutableExtensions)};
    // A bare name gets one candidate per default extension, in .COM, .EXE, .BAT, .CMD order.
    EXPECT_EQ(developer_tool_candidates(dir, "npm", defaults),
              (Paths{dir / "npm.COM", dir / "npm.EXE", dir / "npm.BAT", dir / "npm.CMD"}));
    EXPECT_EQ(developer_tool_candidates(dir, "npm.cmd", defaults), (Paths{dir / "npm.cmd"}));
    EXPECT_EQ(developer_tool_candidates(dir, ".hidden", defaults).size(), 4u);  // a leading dot is no extension
    // An extension list that is set but empty gives no candidates at all.
    EXPECT_TRUE(developer_tool_candidates(dir, "npm", std::string()).empty());
    // Empty items are skipped and the others are used as written, case and trailing space
    // included, so ";.x;;.Y ;" gives npm.x and "npm.Y ".
    EXPECT_EQ(developer_tool_candidates(dir, "npm", std::string(";.x;;.Y ;")), (Paths{dir / "npm.x", dir / "npm.Y "}));
    // With no extension list at all, only the name itself is a candidate.
    EXPECT_EQ(developer_tool_candidates(dir, "npm", std::nullopt), (Paths{dir / "npm"}));
}

TEST(DeveloperTools, FirstDirectoryWinsAndCaseVariantsAreOneTool) {
    const test::TempDir root;
    const auto first = root.path() / "first";
    const auto second = root.path() / "second";
    const auto third = root.path() / "third";
    make_program(second / "git.exe");
    make_program(third / "git.exe");
    make_program(third / "node.exe");
    std::filesystem::create_directories(first / "node.exe");  // a directory is passed over silently

    DeveloperToolSearch search;
    search.path_present = true;
    // The relative entry is passed over. second wins over third for git, and only third holds
    // node.
    search.directories = {first, "relative", second, third};
    // "Git.EXE" and "git.exe" count as one request; missing.exe is not found anywhere.
    const std::vector<std::string> names{"Git.EXE", "git.exe", "node.exe", "missing.exe"};
    const test::LogCapture log("warn");
    const auto found = capture_developer_tools(names, search);
    ASSERT_EQ(found.tools.size(), 2u);
#if defined(_WIN32)
    EXPECT_EQ(found.tools[0].name, "Git.EXE");
#else
    EXPECT_EQ(found.tools[0].name, "git.exe");  // names are case-sensitive on disk; the request still counts once
#endif
    EXPECT_TRUE(platform_paths_equivalent(found.tools[0].executable.path, second / "git.exe"));
    EXPECT_EQ(found.tools[1].name, "node.exe");
    EXPECT_TRUE(platform_paths_equivalent(found.tools[1].executable.path, third / "node.exe"));
    // A name that is simply not found does not make the result incomplete.
    EXPECT_TRUE(found.complete);
    EXPECT_TRUE(log.lines().empty());
}

TEST(DeveloperTools, NoSearchPathIsIncomplete) {
    // A default search has no path present, so nothing is searched and the result is incomplete.
    const auto found = capture_developer_tools(std::vector<std::string>{"git.exe"}, DeveloperToolSearch{});
    EXPECT_TRUE(found.tools.empty());
    EXPECT_FALSE(found.complete);

    // With PATH unset, the form that reads the process environment is incomplete as well.
    const test::ScopedEnv unset("PATH", nullptr);
    EXPECT_FALSE(capture_developer_tools(std::vector<std::string>{"git.exe"}).complete);
}

TEST(DeveloperTools, CandidateThatCannotBePinnedIsRejectedUnlessALaterDirectoryMakesUp) {
    const test::TempDir root;
    const CurrentDirectory cwd(root.path());
    make_program(root.path() / "rel" / "tool.exe");
    make_program(root.path() / "good" / "tool.exe");

    DeveloperToolSearch search;
    search.path_present = true;
    search.directories = {"rel"};  // found through a relative entry: exists, but never pinned
    const std::vector<std::string> names{"tool.exe"};
    {
        const test::LogCapture log("warn");
        const auto found = capture_developer_tools(names, search);
        EXPECT_TRUE(found.tools.empty());
        EXPECT_FALSE(found.complete);
        // Exactly one warning is logged for the rejected candidate, under the inventory target.
        EXPECT_EQ(log.matching({"sorrelbay_platform::inventory",
                                "tool_inventory_candidate_rejected tool_name=tool.exe reason=invalidExecutable"})
                      .size(),
                  1u);
    }
    // A later absolute directory supplies a copy that can be pinned, and then the earlier
    // rejection no longer makes the result incomplete.
    search.directories.push_back(root.path() / "good");
    const auto made_up = capture_developer_tools(names, search);
    ASSERT_EQ(made_up.tools.size(), 1u);
    EXPECT_TRUE(made_up.complete);
}

TEST(DeveloperTools, ProcessSearchPath) {
    const test::TempDir root;
#if defined(_WIN32)
    make_program(root.path() / "bin" / "npm.CMD");
    make_program(root.path() / "bin" / "npm.BAT");
    // The first PATH entry is quoted and names a missing directory, which must be passed over.
    const std::string path_value = "\"" + root.path().string() + "\\nothing\";" + (root.path() / "bin").string();
    const test::ScopedEnv path("PATH", path_value.c_str());
    {
        const test::ScopedEnv extensions("PATHEXT", nullptr);  // default: .BAT before .CMD
        const auto found = capture_developer_tools(std::vector<std::string>{"npm"});
        ASSERT_EQ(found.tools.size(), 1u);
        EXPECT_EQ(found.tools[0].name, "npm");
        EXPECT_EQ(found.tools[0].executable.path.filename(), std::filesystem::path("npm.BAT"));
    }
    {
        const test::ScopedEnv extensions("PATHEXT", ".CMD;.BAT");
        const auto found = capture_developer_tools(std::vector<std::string>{"npm"});
        ASSERT_EQ(found.tools.size(), 1u);
        EXPECT_EQ(found.tools[0].executable.path.filename(), std::filesystem::path("npm.CMD"));
    }
    {
        const test::ScopedEnv extensions("PATHEXT", nullptr);
        // Sets PATHEXT to an empty value through the system call, because the CRT helper would
        // remove the variable instead.
        SetEnvironmentVariableW(L"PATHEXT", L"");  // set, but empty (the CRT helper would remove it)
        EXPECT_TRUE(capture_developer_tools(std::vector<std::string>{"npm"}).tools.empty());
    }
    make_program(root.path() / "bin" / "git.exe");
#else
    make_program(root.path() / "bin" / "git");
    std::filesystem::create_directories(root.path() / "first");
    test::write_file(root.path() / "first" / "git", "not a program");  // no execute bit: passed over
    std::filesystem::permissions(root.path() / "first" / "git", std::filesystem::perms::owner_read);
    const std::string path_value = (root.path() / "first").string() + ":" + (root.path() / "bin").string();
    const test::ScopedEnv path("PATH", path_value.c_str());
#endif
    // Searches the process PATH set above: the bin directory on Windows, and on POSIX first past
    // the non-executable file.
    const auto git = resolve_git_executable();
    ASSERT_TRUE(git);
    // Compared with platform_paths_equivalent rather than ==, so different spellings of the same
    // directory still match.
    EXPECT_TRUE(platform_paths_equivalent(git->path.parent_path(), root.path() / "bin"));
}

}  // namespace
}  // namespace sorrelbay::platform
