#pragma once

// The three per-user directories of the application identifier, shared with the desktop edition:
// `data` (history, project root index), `cache`, and `runtime` (operation lock files, history
// lock). They are configured once per process at start-up and never change afterwards.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/shared/core_error.hpp"

namespace sorrelbay::core {

struct StoragePaths {
    std::filesystem::path data;
    std::filesystem::path cache;
    std::filesystem::path runtime;
};

// Joins data = data_base/"data", cache = cache_base/"cache", runtime = data_base/"runtime" and
// validates the result. Creates no directories.
CoreResult<StoragePaths> new_storage_paths(std::filesystem::path data_base, std::filesystem::path cache_base);

// Each path absolute, no two equal; the first failure decides the message.
CoreResult<StoragePaths> validate_storage_paths(std::filesystem::path data, std::filesystem::path cache,
                                                std::filesystem::path runtime);

// Ordinary path equality of the platform, component by component: a drive letter ignores case,
// every other component compares exactly, repeated or trailing separators do not count, nothing
// is resolved on disk.
bool storage_path_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// A slot that is filled at most once. The process has one (below); tests make their own.
class StorageSlot {
public:
    StorageSlot() = default;
    StorageSlot(const StorageSlot&) = delete;
    StorageSlot& operator=(const StorageSlot&) = delete;

    // Succeeds when the slot was empty and this call filled it, or when it already holds the
    // same three paths; fails when it holds different ones or another thread won the race.
    CoreResult<void> configure(StoragePaths paths);

    // The configured record, or "application storage paths are not configured". Lock-free after
    // configuration; the reference stays valid for the life of the slot.
    CoreResult<const StoragePaths*> get() const;

private:
    std::once_flag once_;
    std::atomic<bool> ready_{false};
    std::optional<StoragePaths> paths_;
};

// The process-wide slot, created on first use and never torn down.
StorageSlot& process_storage_slot();

// Stores the record in the process-wide slot.
CoreResult<void> configure_storage_paths(StoragePaths paths);

CoreError storage_paths_not_configured_error();

// Start-up: looks up the application data directory of the identifier (refusing an invalid one),
// builds the three paths and configures them in the slot. Creates no directories.
CoreResult<void> configure_application_storage(StorageSlot& slot, std::string_view application_identifier);
CoreResult<void> configure_application_storage(std::string_view application_identifier);

}  // namespace sorrelbay::core
