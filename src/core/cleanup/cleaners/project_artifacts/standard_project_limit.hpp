#pragma once

// Standard discovery keeps to the 96 most recently changed project roots, so a home folder full of
// old checkouts costs a bounded scan. Projects inside the coding assistant's worktree checkouts
// always stay: they are the ones its guard must see.

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::size_t kMaxStandardProjectRoots = 96;

// Groups the matches by root (the newest last write of the root wins), keeps the matches of the
// `limit` newest groups (ties by comparison key) plus those inside a checkout, and logs the cut.
// Nothing changes, and nothing is logged, with `limit` groups or fewer.
void limit_standard_projects(std::vector<ProjectMatch>& matches, std::span<const std::filesystem::path> checkouts,
                             const DiscoveryFileSystem& files, std::size_t limit = kMaxStandardProjectRoots);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
