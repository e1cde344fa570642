#pragma once

// The evidence marker of a package: a digest of the files that show it is installed (Scoop's JSON
// files and start script, a Chocolatey package specification), so that an uninstall target names
// exactly the content those files had when the inventory saw them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace sorrelbay::platform {

inline constexpr std::uint64_t kPackageMarkerFileLimit = 1048576;  // 1 MiB

// BLAKE3 over "sorrelbay-windows-package-marker-v1", then for each file in order its last path
// component as given (UTF-8, U+FFFD for what cannot be represented), its length as 8 bytes
// little-endian and its content; 64 lower-case hexadecimal digits. All or nothing: one file that
// is missing, unreadable, over 1 MiB or without a name gives none.
std::optional<std::string> package_marker_digest(std::span<const std::filesystem::path> files);

}  // namespace sorrelbay::platform
