#pragma once

// The one interface through which the core reaches paths and places: path identity, the system
// drive and volumes, and the protection of cleanup roots. Stateless free functions; each target
// implements them (windows: Win32 and the Windows path rules; linux: byte-exact POSIX paths).
//
// Path identity: two paths are the same place exactly when their keys are equal. On windows the
// key is case-folded with short names expanded; on linux it is the lexically normalised path,
// byte for byte, never case-folded.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/contracts/volumes.hpp"

namespace sorrelbay::platform {

// C:\ (from SystemDrive) on windows; / on linux. Cannot fail.
std::filesystem::path platform_system_drive_root();

// The volume holding the system drive root. A probe failure text becomes OperationFailed.
Result<VolumeInfo, PlatformError> platform_system_volume();

// Local volumes: fixed and removable drives in letter order on windows; block-device file systems
// in mount-point order on linux. "windows_local_volume_unavailable" when none can be probed.
Result<std::vector<VolumeInfo>, PlatformError> platform_list_volumes();

// The display text of a path: verbatim prefix removed on windows; unconvertible units or bytes
// become U+FFFD.
std::string platform_display_path(const std::filesystem::path& path);

// The same display form as a path: on windows the verbatim prefix removed (unpaired surrogates
// become U+FFFD); on linux the path as it is, its bytes unchanged.
std::filesystem::path platform_display_form(const std::filesystem::path& path);

std::string platform_path_key(const std::filesystem::path& path);

bool platform_paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b);

// The path equals the base or lies inside it.
bool platform_path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// Empty when the two are the same place; none when the path is not inside the base; otherwise the
// path's components below the base, spelled as in the path.
std::optional<std::filesystem::path> platform_relative_path(const std::filesystem::path& path,
                                                            const std::filesystem::path& base);

// The first of the path's components below the base, spelled as in the path, and whether more
// follow it; none when the path is not strictly inside the base. Costs one pass over the text
// (a deep entry's whole relative path is never split into components).
struct FirstComponentBelow {
    std::filesystem::path name;
    bool more = false;
};
std::optional<FirstComponentBelow> platform_first_component_below(const std::filesystem::path& path,
                                                                  const std::filesystem::path& base);

// Whether a cleanup root of a catalog rule may be touched at all. Refusals are InvalidPath with
// "cleanup root is a volume root", "cleanup root is system protected" or "cleanup root contains
// user content"; a root that cannot be resolved fails with "canonicalize path: kind=...".
Result<void, PlatformError> check_cleanup_root_protection(const std::filesystem::path& root);

// The same for a custom rule's root: the user content folders stay open, the per-user application
// installation folder is refused with "cleanup root is an application installation directory".
Result<void, PlatformError> check_custom_cleanup_root_protection(const std::filesystem::path& root);

// The user content folders at their default places below a home folder: the Windows user folder
// names on windows, the XDG user directories' defaults on linux.
std::vector<std::filesystem::path> default_user_content_folders(const std::filesystem::path& home);

}  // namespace sorrelbay::platform
