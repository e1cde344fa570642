#pragma once

// The command cleaners' tool lookup: the developer-tool search, kept only where it finds a program
// the controlled runner will start.

#include <optional>
#include <span>
#include <string_view>

#include "platform/command/file_identity.hpp"
#include "platform/developer_tools.hpp"

namespace sorrelbay::platform {

// Each name in order, each looked up by the developer-tool search (first directory wins, and a name
// without an extension tries the search's extensions): the first tool found that is a startable
// program (an ".exe" on windows, an executable regular file on linux). A batch file or ".cmd" shim
// is found by the search but never starts, so it never becomes a tool here. Names with a separator
// or a parent step are refused.
std::optional<FileIdentity> find_tool_in_search_path(std::span<const std::string_view> names,
                                                     const DeveloperToolSearch& search);

std::optional<FileIdentity> find_tool_on_path(std::span<const std::string_view> names);

}  // namespace sorrelbay::platform
