#pragma once

// The link-free path guard: before anything below a path is listed, measured or deleted, neither
// the path nor any directory above it may be a link, a junction or another reparse point, or a
// cloud placeholder (attributes 0x441400). On linux a symbolic link counts as a reparse point, and
// so does a change of file system or of mount between two components of the path (a mounted disk,
// a tmpfs, a bind mount).
// The check holds at the moment it runs only: deletion re-checks by handle.

#include <filesystem>
#include <functional>
#include <vector>

#include "core/util/result.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core {

inline constexpr std::uint32_t kRefusedLinkAttributes = 0x441400;

inline constexpr std::string_view kPathContainsLink = "path contains a link or reparse point";
inline constexpr std::string_view kPathChangedDuringValidation = "path changed during validation";
inline constexpr std::string_view kPathContainsNul = "path contains a NUL character";

// What the guard asks of the file system; the real one reads the system, tests inject attributes
// that the build machine cannot create (junctions, placeholders).
struct PathGuardSource {
    std::function<Result<platform::EntryLinkFacts, platform::IoError>(const std::filesystem::path&)> entry_facts;
    std::function<Result<std::filesystem::path, platform::IoError>(const std::filesystem::path&)> canonicalize;
    std::function<Result<std::filesystem::path, platform::IoError>()> current_directory;
};

const PathGuardSource& system_path_guard_source();

// The path itself, then each parent up to and including the root.
std::vector<std::filesystem::path> collect_path_ancestors(const std::filesystem::path& path);

Result<void, platform::PlatformError> ensure_path_has_no_links(const std::filesystem::path& path);
Result<void, platform::PlatformError> ensure_path_has_no_links(const std::filesystem::path& path,
                                                               const PathGuardSource& source);

// Check, canonicalise, check again, canonicalise again; the two canonical forms must agree.
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_path(const std::filesystem::path& path);
Result<std::filesystem::path, platform::PlatformError> resolve_link_free_path(const std::filesystem::path& path,
                                                                              const PathGuardSource& source);

}  // namespace sorrelbay::core
