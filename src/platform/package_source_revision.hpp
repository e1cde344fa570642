#pragma once

// The package sources' share of the inventory revision: a digest over the places where Scoop,
// Steam and Chocolatey record their installed packages, from directory listings and metadata only.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/package_locations.hpp"

namespace sorrelbay::platform {

// The Scoop "apps" directories, Steam's libraryfolders.vdf and every library's "steamapps", and
// Chocolatey's "lib", ordered by path key with equivalent neighbours dropped.
std::vector<std::filesystem::path> package_source_watched_paths(const PackageSourceLocations& locations);

// BLAKE3 over "sorrelbay-windows-package-source-revision-v1" and, for each watched path, its key,
// then "missing", or its size, time and (for a directory) its first 10,000 entries or
// "unreadable"; 64 lower-case hexadecimal digits. Cannot fail.
std::string compute_package_source_revision(const PackageSourceLocations& locations);

}  // namespace sorrelbay::platform
