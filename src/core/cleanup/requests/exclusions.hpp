#pragma once

// The exclusion policy: directories the user keeps out of cleanup, validated once per operation.
// Existing directories are kept in their canonical link-free form, missing paths in their
// requested form (so a directory restored later is still protected). No root lies within
// another. Tests on the policy compare the platform's comparison keys (case-folded on windows,
// byte-exact on linux).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/core_error.hpp"
#include "core/shared/path_guard.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::size_t kExclusionPathLimit = 50;

inline constexpr std::string_view kTooManyExclusionPaths = "too many cleanup exclusion paths";
inline constexpr std::string_view kExclusionNotAbsolute = "cleanup exclusion paths must be absolute directories";
inline constexpr std::string_view kExclusionNotDirectory = "cleanup exclusion paths must be directories";
inline constexpr std::string_view kExclusionInspectFailedPrefix = "failed to inspect cleanup exclusion ";

// A plain value: every holder owns its copy.
struct CleanupExclusions {
    std::vector<std::filesystem::path> roots;
    // Further roots the platform derives from `roots`; no target derives any, so always empty.
    std::vector<std::filesystem::path> derived_roots;

    bool empty() const noexcept { return roots.empty() && derived_roots.empty(); }
};

// At most 50 texts, each trimmed of Unicode white space; the first failure ends the build and
// nothing of the policy survives. A path reached through a link or reparse point is refused with
// the path guard's message, never followed.
CoreResult<CleanupExclusions> build_exclusion_policy(const std::vector<std::string>& texts);
CoreResult<CleanupExclusions> build_exclusion_policy(const std::vector<std::string>& texts,
                                                     const PathGuardSource& source);

// Excluded: the path is, or lies inside, a listed root (roots first, then derived roots).
bool path_within_exclusions(const CleanupExclusions& exclusions, const std::filesystem::path& path);

// Overlaps: the path lies within a listed root, or a listed root lies within the path. A whole
// rule root is deleted at once only when it does not overlap the policy.
bool path_overlaps_exclusions(const CleanupExclusions& exclusions, const std::filesystem::path& path);

// The further roots the accepted roots stand for: none on either target.
std::vector<std::filesystem::path> collect_exclusion_root_expansions(const std::vector<std::filesystem::path>& roots);

// Removes every listed path that equals the given path or lies inside it; the rest keep their order.
void retain_paths_not_within(std::vector<std::filesystem::path>& paths, const std::filesystem::path& path);

// The keep-outermost rule: drop the path when it is, or lies inside, a listed path; otherwise
// remove the listed paths inside it and append it.
void add_outermost_path(std::vector<std::filesystem::path>& paths, std::filesystem::path path);

}  // namespace sorrelbay::core::cleanup
