#pragma once

// The user-home policy of cleanup roots, on top of the platform's root guard: no rule may own the
// user's home directory itself, nor a place below it that names protected user content (catalog
// rules) or protected content outside the development folders (custom rules). A root's path below
// the home must be plain, normalised Unicode. Roots outside the home are not this policy's concern.
//
// All checks take a canonical link-free root; texts are returned for the caller to log or wrap.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/path_guard.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

inline constexpr std::string_view kRootRequiresUnicode = "cleanup policy requires Unicode path roots";
inline constexpr std::string_view kRootRequiresNormalized = "cleanup policy requires normalized path roots";
inline constexpr std::string_view kRootRequiresRelative = "cleanup policy requires a relative path";
inline constexpr std::string_view kAutomaticOwnsHome = "automatic cleanup cannot own the user home directory";
inline constexpr std::string_view kAutomaticOwnsProtected = "automatic cleanup cannot own protected user content";
inline constexpr std::string_view kCustomOwnsHome = "custom cleanup cannot own the user home directory";
inline constexpr std::string_view kCustomOwnsProtected = "custom cleanup cannot own protected user content";
inline constexpr std::string_view kCustomRootNotDirectory = "the custom cleanup root must be a directory";

using RootCheck = Result<void, std::string>;

// None when the root is not within the home; the component texts below the home (empty for the
// home itself, compared by the platform's keys); or one of the three form errors.
Result<std::optional<std::vector<std::string>>, std::string> home_relative_components(
    const std::filesystem::path& root, const std::filesystem::path& home);

RootCheck check_automatic_cleanup_root(const std::filesystem::path& root, const std::filesystem::path& home);
RootCheck check_custom_cleanup_root(const std::filesystem::path& root, const std::filesystem::path& home);

// The current user's home for these checks: the profile directory of the user folders (windows),
// HOME or the password database (linux).
Result<std::filesystem::path, std::string> cleanup_policy_home();

// The home policy against the current user's home. A home written through a link (a symlinked
// /home, a junction) is also tried in its canonical form, since the roots are canonical.
RootCheck check_automatic_cleanup_root_of_user(const std::filesystem::path& root);
RootCheck check_custom_cleanup_root_of_user(const std::filesystem::path& root);

// A catalog rule's root, already resolved link-free: the platform's root guard, then the home
// policy. Rule execution with its partial-downloads allowance calls the two layers itself.
RootCheck check_catalog_cleanup_root(const std::filesystem::path& root);

// A custom rule's root as the user wrote it: no link on the way, a real directory, resolved
// link-free, the platform's custom guard, then the home policy. Gives the resolved root.
Result<std::filesystem::path, std::string> validate_custom_cleanup_root(const std::filesystem::path& root);
Result<std::filesystem::path, std::string> validate_custom_cleanup_root(const std::filesystem::path& root,
                                                                        const PathGuardSource& source);

}  // namespace sorrelbay::core::cleanup::rules
