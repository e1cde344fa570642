#pragma once

// POSIX path identity as text: the key is the lexically normalised path (repeated and trailing
// "/" and "." removed, ".." taking away the name before it), compared byte for byte and never
// case-folded. Pure, so both targets test it.

#include <optional>
#include <string>
#include <string_view>

namespace sorrelbay::platform {

std::string posix_path_key(std::string_view path);

// On keys: equal, or the path continues the base after a "/" boundary ("/" contains every
// absolute path).
bool posix_key_is_within(std::string_view path_key, std::string_view base_key) noexcept;

// The key of the path below the base, without a leading "/"; none unless strictly inside.
std::optional<std::string> posix_relative_key(std::string_view path_key, std::string_view base_key);

}  // namespace sorrelbay::platform
