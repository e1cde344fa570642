#pragma once

// Whether a path text from a request (a source selection, an exclusion) is absolute. Windows: a
// drive, UNC or device prefix together with a root (C:\x, \\server\share\x, \\?\C:\x; not C:x
// nor \x). Linux: a leading "/". Both rules are pure text tests, so both targets test both.

#include <filesystem>
#include <string_view>

namespace sorrelbay::core::cleanup {

bool is_windows_absolute_path_text(std::string_view text);
bool is_posix_absolute_path_text(std::string_view text) noexcept;

// The rule of the current build target.
bool is_absolute_request_path(std::string_view text);

// The path a request text names: UTF-8 made into the target's path form, nothing normalised.
std::filesystem::path path_from_request_text(std::string_view text);

}  // namespace sorrelbay::core::cleanup
