/*
 * Checks two collection helpers: filtering candidate process names by a running predicate, and
 * turning strings into paths.
 */
#include "core/shared/collection_helpers.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sorrelbay::core {
namespace {

using Texts = std::vector<std::string>;

TEST(CollectRunningProcessNames, KeepsRunningNamesInOrderWithDuplicates) {
    // The transparent std::less<> lets contains take a string_view without building a string.
    const std::set<std::string, std::less<>> running = {"code.exe", "node.exe"};
    const auto is_running = [&](std::string_view name) { return running.contains(name); };
    // Matches keep their input order, and node.exe appears twice because it was listed twice.
    EXPECT_EQ(collect_running_process_names({"node.exe", "git.exe", "code.exe", "node.exe"}, is_running),
              (Texts{"node.exe", "code.exe", "node.exe"}));
    EXPECT_TRUE(collect_running_process_names({}, is_running).empty());
    EXPECT_TRUE(collect_running_process_names({"git.exe"}, is_running).empty());
}

TEST(CollectPathsFromStrings, OnePathPerTextUnchanged) {
    // Texts are not normalised or filtered: the .. stays, an empty string gives an empty path, and
    // UTF-8 bytes read back as UTF-8.
    const auto paths = collect_paths_from_strings({"a/b/../c", "", "caf\xC3\xA9"});
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], std::filesystem::path("a/b/../c"));
    EXPECT_TRUE(paths[1].empty());
    EXPECT_EQ(paths[2].u8string(), u8"caf\u00e9");
}

}  // namespace
}  // namespace sorrelbay::core
