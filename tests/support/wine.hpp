#pragma once

// What the windows tests need to know of the Wine they run in: whether they do, and where Wine
// keeps a Windows path on the unix side (its recycle bin lives in the unix user's trash, so the
// sandbox points that trash into itself). Windows build only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorrelbay::test {

bool running_under_wine();

// The unix path of a Windows path; none outside Wine.
std::optional<std::string> wine_unix_path(const std::filesystem::path& path);

// Runs a unix program named by its unix path (Wine starts one like a Windows program) and answers
// whether it ended with 0; false outside Wine. For what no Windows call makes there: a FIFO, a
// unix link.
bool run_unix_program(const std::string& program, const std::vector<std::string>& arguments);

// Makes `link` a unix symbolic link to `target` (both Windows paths) with the unix side's ln:
// Wine cannot make one itself. False outside Wine or when the link is not there afterwards.
bool make_unix_symlink(const std::filesystem::path& target, const std::filesystem::path& link);
// The same with the link's own text as given (a relative target stays relative).
bool make_unix_symlink_text(const std::string& target_text, const std::filesystem::path& link);

// A file the build wrote into its tree, named by its unix path, as this process sees it: under
// Wine the tree lies on drive Z:.
std::filesystem::path build_tree_path(std::string unix_text);

}  // namespace sorrelbay::test
