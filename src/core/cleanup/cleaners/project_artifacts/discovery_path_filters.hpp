#pragma once

// The questions project discovery asks about paths again and again, answered once so that the
// marker scan, the root normalisation, the walk and the plan agree. Names compare ASCII
// case-insensitively (only A to Z fold); paths through the platform's comparison keys.

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// Texts compared ASCII case-insensitively by every user; a sorted set keeps every listing of it
// in one order.
using ArtifactNameSet = std::set<std::string>;

// Refused below a scan root, and never entered by the walks when the plan asks so.
inline constexpr std::string_view kWindowsSystemFolderNames[] = {
    "$Recycle.Bin", "Program Files", "Program Files (x86)", "ProgramData", "Recovery", "System Volume Information",
    "Windows"};

// Version-control folders: never entered.
inline constexpr std::string_view kVersionControlFolderNames[] = {".git", ".hg", ".svn"};

bool name_in_list_ignore_case(std::string_view name, std::span<const std::string_view> names) noexcept;
bool name_in_list_ignore_case(std::string_view name, std::span<const std::string> names) noexcept;
bool name_in_set_ignore_case(std::string_view name, const ArtifactNameSet& names) noexcept;

// The path lies at or below the first root (in list order) that contains it, and no component
// below that root begins with ".", is a Windows system folder name or is in the name set.
bool is_scannable_below_roots(const std::filesystem::path& path, std::span<const std::filesystem::path> roots,
                              const ArtifactNameSet& names);

// The final component (empty for a drive root) equals one of the names.
bool file_name_in_list_ignore_case(const std::filesystem::path& path, std::span<const std::string_view> names);

// Components of the display form: a drive prefix, the root and every name count one each, so
// C:\src\app has depth 4 and /src/app depth 3.
std::uint64_t normalized_path_depth(const std::filesystem::path& path);

// The key of the path, or of one of its ancestors, is in the set.
bool path_or_ancestor_in_key_set(const std::filesystem::path& path, const std::unordered_set<std::string>& keys);

// The real child directories (no link, reparse point, placeholder or mount point), sorted in
// component order; empty when the directory cannot be read. Unreadable entries are passed over.
std::vector<std::filesystem::path> list_real_subdirectories(const std::filesystem::path& directory);
std::vector<std::filesystem::path> list_real_subdirectories(const std::filesystem::path& directory,
                                                            const DiscoveryFileSystem& files);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
