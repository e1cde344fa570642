#pragma once

// Names of places that cleanup roots must never own: user content folders, repository metadata and
// the protected parts of a Library folder. Pure tests on path components; letters A to Z are
// folded, every other byte must match.

#include <span>
#include <string>
#include <string_view>

namespace sorrelbay::core::cleanup {

bool is_protected_user_folder_name(std::string_view component) noexcept;
bool is_development_folder_name(std::string_view component) noexcept;
bool is_repository_metadata_name(std::string_view component) noexcept;
bool is_protected_library_name(std::string_view component) noexcept;
// The components after "library"; only the first two are looked at.
bool is_protected_library_subfolder(std::span<const std::string> components) noexcept;

// The components of a path below the user's home directory (the home itself is the caller's case).
bool is_protected_content_path(std::span<const std::string> components) noexcept;
bool is_protected_custom_content_path(std::span<const std::string> components) noexcept;

}  // namespace sorrelbay::core::cleanup
