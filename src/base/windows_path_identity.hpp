#pragma once

// Windows path identity as pure text functions, so both targets build and test them: the display
// form (verbatim prefix removed) and the comparison key (short names expanded, "\" separators, no
// trailing separator except on a drive root, full Unicode lower case). Two Windows paths are the
// same place exactly when their keys are equal byte for byte.
//
// Paths are UTF-16 units as Windows gives them (possibly with unpaired surrogates). The only file
// system access is the short-name expansion, which goes through the resolver the caller passes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core::windows_paths {

// The final canonical path of an existing file or directory (verbatim form, "\\?\C:\..."), or none
// when it cannot be opened. The windows build passes the system's; tests pass a fake.
using FinalPathResolver = std::function<std::optional<std::u16string>(std::u16string_view path)>;

// Display form: "\\?\UNC\srv\s" becomes "\\srv\s", "\\?\C:\x" becomes "C:\x"; nothing else changes.
// Unpaired surrogates become U+FFFD.
std::string strip_verbatim_path_prefix(std::u16string_view path);

// Comparison key. Without a resolver, short names are left as written.
std::string path_comparison_key(std::u16string_view path, const FinalPathResolver& resolver = {});

bool path_keys_equal(std::u16string_view a, std::u16string_view b, const FinalPathResolver& resolver = {});

// True when the path is the base or lies inside it.
bool path_key_is_within(std::u16string_view path, std::u16string_view base,
                        const FinalPathResolver& resolver = {});

// The same test on keys already computed.
bool key_is_within(std::string_view path_key, std::string_view base_key) noexcept;

// The part of the path's key below the base's key, or none.
std::optional<std::string> relative_path_key(std::u16string_view path, std::u16string_view base,
                                             const FinalPathResolver& resolver = {});

// The path's display components below the base, joined with "\", spelled as in the path; none when
// the path is not strictly inside the base.
std::optional<std::string> relative_display_path(std::u16string_view path, std::u16string_view base,
                                                 const FinalPathResolver& resolver = {});

// Components of a display form: a drive or share prefix, the root "\", then each name ("." dropped
// except at the start of a relative path, ".." kept).
std::vector<std::string> path_components(std::string_view display);

// The components after the first n, joined with "\"; empty when n reaches the end.
std::string collect_path_components_after(std::string_view display, std::size_t n);

// The path itself, then each parent: the path without its last name, down to the prefix and root
// ("C:\a\b", "C:\a", "C:\"). A relative path ends with the empty path.
std::vector<std::u16string> path_ancestors(std::u16string_view path);

// False for a volume or share root, a bare prefix and the empty path: they have no parent.
bool path_has_parent(std::u16string_view path);

}  // namespace sorrelbay::core::windows_paths
