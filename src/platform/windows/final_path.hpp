#pragma once

// The final canonical path of an existing file or directory through the system: opened without
// access rights, sharing everything, with backup semantics so that directories open too. Links and
// junctions are followed. The result keeps the verbatim prefix (\\?\C:\...).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform::win {

Result<std::u16string, IoError> final_path_name(std::u16string_view path);

// The same for a file or directory already open (a HANDLE, passed as a pointer).
Result<std::u16string, IoError> final_path_of_handle(void* handle);

// The same as a resolver for the short-name expansion of path keys: none on any failure.
std::optional<std::u16string> resolve_final_path(std::u16string_view path);

}  // namespace sorrelbay::platform::win
