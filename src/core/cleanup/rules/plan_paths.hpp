#pragma once

// The path arithmetic of the scan plan and its ownership questions, on comparison keys: how deep a
// path is, which keyed components lead from a task root down to a path, and the top ancestor that
// stands in for a volume when no listed volume contains a root.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/path_key_rules.hpp"

namespace sorrelbay::core::cleanup::rules {

// Components of the keyed path; a drive or share prefix and the root separator count, so
// c:\users\me has depth 4 and /home/me depth 3.
std::size_t path_key_depth(PathKeyStyle style, std::string_view key);

// The keys of the path's components below the base: empty when the two are the same place, none
// when the path lies outside the base or a name below the base is not valid Unicode (on Windows
// keys, any part of the path's text).
std::optional<std::vector<std::string>> relative_key_components(const PathKeyRules& keys,
                                                                const std::filesystem::path& path,
                                                                std::string_view path_key, std::string_view base_key);

// The last parent of the path: C:\ for C:\Users\me, \\server\share\ for a share path, / on POSIX.
std::filesystem::path path_top_ancestor(PathKeyStyle style, const std::filesystem::path& path);

// The path's text is well-formed Unicode (no unpaired surrogate, no invalid UTF-8).
bool path_text_is_unicode(const std::filesystem::path& path);

}  // namespace sorrelbay::core::cleanup::rules
