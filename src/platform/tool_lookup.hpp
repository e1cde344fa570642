#pragma once

// Finding a developer tool by name on the directories of PATH, pinned by its file identity so the
// runner can check it is still the same file when it starts it.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command/file_identity.hpp"

namespace sorrelbay::platform {

// The search path as the environment gives it: PATH split into directories, and on windows the
// PATHEXT extensions (lower-cased, with their dot).
struct ToolSearchPath {
    std::vector<std::filesystem::path> directories;
    std::vector<std::string> extensions;
};

ToolSearchPath current_tool_search_path();

// Each name in order, each directory in order: the first candidate that is a startable program
// (an ".exe" on windows, an executable regular file on linux). A name without an extension is
// also tried with each extension of the search path, but only ".exe" can pass, so a batch file
// never becomes a tool. Relative and empty directories are skipped: the current directory is no
// place to find a tool. Names with a separator or a parent step are refused.
std::optional<FileIdentity> find_tool_in_search_path(std::span<const std::string_view> names,
                                                     const ToolSearchPath& search_path);

std::optional<FileIdentity> find_tool_on_path(std::span<const std::string_view> names);

}  // namespace sorrelbay::platform
