/*
 * Tests the lookup of developer tools in a search path. Names are tried in the given order, each
 * over the directories in order, and only a startable program file in an absolute directory
 * counts. search_of builds the search description by hand, and find_tool_on_path reads it from the
 * real PATH. A found tool is compared with the expected file through same_file, by file identity.
 */
#include "platform/tool_lookup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* kProgramSuffix = ".exe";
#else
constexpr const char* kProgramSuffix = "";
#endif

// A startable program: on linux a file with an execute bit, on windows any ".exe" file.
// The same file, by identity: canonical path texts differ between the targets.
bool same_file(const FileIdentity& found, const fs::path& path) {
    // Index and volume serial identify one file on either target, while canonical texts of the
    // same file can differ.
    const auto expected = capture_file_identity(fs::absolute(path));
    return expected && expected->file_index == found.file_index && expected->volume_serial == found.volume_serial;
}

// path_present is set so the search counts as having a PATH at all. The extension list is used
// only on Windows.
DeveloperToolSearch search_of(std::vector<fs::path> directories, std::string extensions) {
    DeveloperToolSearch search;
    search.path_present = true;
    search.directories = std::move(directories);
#if defined(_WIN32)
    search.extensions = std::move(extensions);
#else
    (void)extensions;  // linux programs carry no extension
#endif
    return search;
}

void make_program(const fs::path& path) {
    test::write_file(path, "program");
    // Replacing the permissions with owner_all gives the owner an execute bit, which a linux file
    // needs to be startable.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

TEST(ToolLookup, FirstNameThenFirstDirectory) {
    test::TempDir dir;
    const fs::path first = dir.path() / "first";
    const fs::path second = dir.path() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    make_program(second / (std::string("conda") + kProgramSuffix));
    make_program(first / (std::string("docker") + kProgramSuffix));
    const DeveloperToolSearch search = search_of({first, second}, ".exe");

    const std::array<std::string_view, 2> conda{"conda", "conda.exe"};
    // The first name "conda" is found only in the second directory, and docker in the first
    // directory is not a candidate.
    const auto found = find_tool_in_search_path(conda, search);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(same_file(*found, second / (std::string("conda") + kProgramSuffix)));

    const std::array<std::string_view, 1> git{"git"};
    // A name absent from every directory gives no result rather than an error.
    EXPECT_FALSE(find_tool_in_search_path(git, search).has_value());
}

TEST(ToolLookup, OnlyStartableProgramsInAbsoluteDirectoriesCount) {
    test::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    // A directory named like the tool, and (windows) a batch file: neither is a program to start.
    fs::create_directories(bin / (std::string("conda") + kProgramSuffix));
    test::write_file(bin / "conda.cmd", "@echo off");
#if !defined(_WIN32)
    // Without an execute bit a linux file is not a program.
    test::write_file(bin / "conda", "text");
    fs::remove(bin / "conda");
    fs::create_directories(dir.path() / "plain");
    test::write_file(dir.path() / "plain" / "conda", "text");
    fs::permissions(dir.path() / "plain" / "conda", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
#endif
    // A relative directory and an empty entry are skipped. Among the rest, only a directory, a
    // batch file and a file without execute bit match "conda", so nothing is found.
    const DeveloperToolSearch search =
        search_of({fs::path("relative/bin"), fs::path(), bin, dir.path() / "plain"}, ".cmd;.bat");
    const std::array<std::string_view, 1> conda{"conda"};
    EXPECT_FALSE(find_tool_in_search_path(conda, search).has_value());
}

TEST(ToolLookup, NamesWithSeparatorsAreRefused) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "bin" / "sub");
    make_program(dir.path() / "bin" / "sub" / (std::string("tool") + kProgramSuffix));
    make_program(dir.path() / (std::string("tool") + kProgramSuffix));
    const DeveloperToolSearch search = search_of({dir.path() / "bin"}, ".exe");
    // Names holding a separator, "." or "..", and the empty name are refused outright, even though
    // files exist at bin/sub/tool and at the parent's tool.
    for (const std::string_view name : {"sub/tool", "sub\\tool", "../tool", "..", ".", ""}) {
        const std::array<std::string_view, 1> names{name};
        EXPECT_FALSE(find_tool_in_search_path(names, search).has_value()) << name;
    }
}

TEST(ToolLookup, TheCurrentSearchPathIsRead) {
    test::TempDir dir;
    make_program(dir.path() / (std::string("sorrelbay-fake-tool") + kProgramSuffix));
#if defined(_WIN32)
    // The value includes a directory that does not exist, and on Windows a quoted entry, on linux
    // an empty "::" entry. Only the sandbox entry holds the tool.
    const std::string value = "C:\\nowhere;\"" + dir.path().string() + "\"";
#else
    const std::string value = "/nowhere::" + dir.path().string();
#endif
    // ScopedEnv sets PATH for this test and restores the old value when it goes out of scope.
    test::ScopedEnv path("PATH", value.c_str());
    const std::array<std::string_view, 1> names{"sorrelbay-fake-tool"};
    const auto found = find_tool_on_path(names);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(same_file(*found, dir.path() / (std::string("sorrelbay-fake-tool") + kProgramSuffix)));
}

}  // namespace
}  // namespace sorrelbay::platform
