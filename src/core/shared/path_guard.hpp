#pragma once

// The link-free path guard: before anything below a path is listed, measured or deleted, neither
// the path nor any directory above it may be a link, a junction or another reparse point, or a
// cloud placeholder (attributes 0x441400). On linux a symbolic link counts as a reparse point, and
// so does a change of file system or of mount between two components of the path (a mounted disk,
// a tmpfs, a bind mount), with one exception: strictly above the root being validated, the mount
// point of a whole file system (a separate /home, a tmpfs /tmp) is accepted. A bind mount of a
// directory never is, and neither is any change at or below the root: walks never cross.
// The check holds at the moment it runs only: deletion re-checks by handle.

#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core {

inline constexpr std::string_view kPathContainsLink = "path contains a link or reparse point";
inline constexpr std::string_view kPathChangedDuringValidation = "path changed during validation";
using platform::kPathContainsNul;

// What the guard asks of the file system; the real one reads the system, tests inject attributes
// that the build machine cannot create (junctions, placeholders).
struct PathGuardSource {
    std::function<Result<platform::EntryFacts, platform::IoError>(const std::filesystem::path&)> entry_facts;
    std::function<Result<std::filesystem::path, platform::IoError>(const std::filesystem::path&)> canonicalize;
    std::function<Result<std::filesystem::path, platform::IoError>()> current_directory;
    // Whether a directory met with another file system or mount than its parent is the mount point
    // of a whole file system. Unset: never.
    std::function<Result<bool, platform::IoError>(const std::filesystem::path&, const platform::EntryFacts&)>
        whole_file_system_mount;
};

const PathGuardSource& system_path_guard_source();

// The path itself, then each parent up to and including the root.
std::vector<std::filesystem::path> collect_path_ancestors(const std::filesystem::path& path);

// A path whose root is not known: no change of file system anywhere on it.
Result<void, platform::PlatformError> ensure_path_has_no_links(const std::filesystem::path& path);
Result<void, platform::PlatformError> ensure_path_has_no_links(const std::filesystem::path& path,
                                                               const PathGuardSource& source);

// A root itself (a rule root, a custom, exclusion, discovery or store root): whole file systems
// mounted strictly above it are accepted.
Result<void, platform::PlatformError> ensure_root_has_no_links(const std::filesystem::path& root);
Result<void, platform::PlatformError> ensure_root_has_no_links(const std::filesystem::path& root,
                                                               const PathGuardSource& source);

// A path inside `root`: whole file systems mounted strictly above the root are accepted, nothing
// at the root or below it. A component that is not the root or one of its ancestors is below it.
Result<void, platform::PlatformError> ensure_path_in_root_has_no_links(const std::filesystem::path& path,
                                                                       const std::filesystem::path& root);
Result<void, platform::PlatformError> ensure_path_in_root_has_no_links(const std::filesystem::path& path,
                                                                       const std::filesystem::path& root,
                                                                       const PathGuardSource& source);

// Check, canonicalise, check again, canonicalise again; the two canonical forms must agree. The
// checks are those of the matching entry above.
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_path(const std::filesystem::path& path);
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_path(const std::filesystem::path& path,
                                                                              const PathGuardSource& source);
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_root(const std::filesystem::path& root);
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_root(const std::filesystem::path& root,
                                                                              const PathGuardSource& source);
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_path_in_root(
    const std::filesystem::path& path, const std::filesystem::path& root);
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_path_in_root(
    const std::filesystem::path& path, const std::filesystem::path& root, const PathGuardSource& source);

// The one rule for a change of file system met at `directory` on the way down to a root that lies
// strictly below it: accepted only at the mount point of a whole file system. The directory's
// facts are read through the source.
Result<bool, platform::PlatformError> mount_point_accepted_above_root(const std::filesystem::path& directory);
Result<bool, platform::PlatformError> mount_point_accepted_above_root(const std::filesystem::path& directory,
                                                                     const PathGuardSource& source);

}  // namespace sorrelbay::core
