#pragma once

// Turns a list of project roots (configured by the user or found automatically) into canonical,
// link-free, de-duplicated directories, shallow ones first, optionally without roots nested in
// other roots. Never fails: a refused root is skipped with a WARN line.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::string_view kConfiguredRootsLabel = "configured";
inline constexpr std::string_view kAutomaticExactRootsLabel = "automaticExact";
inline constexpr std::string_view kAutomaticFallbackRootsLabel = "automaticFallback";

// A root whose metadata cannot be read is logged only for the "configured" label: automatic roots
// come and go and are skipped silently.
std::vector<std::filesystem::path> normalize_discovery_roots(const std::vector<std::filesystem::path>& roots,
                                                             std::string_view label, bool prune);
std::vector<std::filesystem::path> normalize_discovery_roots(const std::vector<std::filesystem::path>& roots,
                                                             std::string_view label, bool prune,
                                                             const DiscoveryFileSystem& files);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
