#pragma once

// Environment variables read as paths, in the system's own encoding (UTF-16 on windows, so values
// the ANSI code page cannot hold survive).

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorrelbay::platform {

// None when the variable is unset; a variable set to the empty text gives an empty path.
std::optional<std::filesystem::path> read_environment_path(std::string_view name);

}  // namespace sorrelbay::platform
