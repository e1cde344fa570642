#pragma once

// Deletion staging directories: ".sorrelbay-delete-<process id>-<counter>" beside the deleted
// item. Walks (scan, measurement, deletion) skip these names: one may hold an item that another
// deletion could not restore, and it must never be counted or deleted in its turn.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::filesystem {

inline constexpr std::string_view kStagingNamePrefix = platform::kDeletionStagingNamePrefix;
// The staged item's name inside its staging directory.
inline constexpr std::string_view kStagedItemName = "target";

std::string staging_directory_name(std::uint32_t process_id, std::uint64_t counter);

// True for a file name that starts with the staging prefix (byte-exact).
bool is_staging_name(const std::filesystem::path& name);

}  // namespace sorrelbay::core::filesystem
