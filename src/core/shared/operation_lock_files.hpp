#pragma once

// Cross-process operation locks: one lock file per kind and per resource in the runtime directory,
// taken without waiting. The files stay empty and are never deleted; only their locks matter.

#include <string>
#include <vector>

#include "core/shared/core_error.hpp"
#include "core/shared/operation_kind.hpp"
#include "core/shared/storage_paths.hpp"
#include "platform/lock_file.hpp"

namespace sorrelbay::core {

// The log target of the coordinator and its lock files.
inline constexpr const char* kOperationLogTarget = "sorrelbay_core::shared::operation";

struct OperationLockRequest {
    std::string file_name;
    AccessMode mode;
};

// A held lock file. Dropping it unlocks and closes the handle (the handle is closed even when the
// unlock fails, which is only logged).
class OperationLockFile {
public:
    OperationLockFile(std::string file_name, platform::LockFile file)
        : file_name_(std::move(file_name)), file_(std::move(file)) {}
    ~OperationLockFile() { drop(); }
    OperationLockFile(OperationLockFile&&) noexcept = default;
    OperationLockFile& operator=(OperationLockFile&& other) noexcept {
        if (this != &other) {
            drop();
            file_name_ = std::move(other.file_name_);
            file_ = std::move(other.file_);
        }
        return *this;
    }
    OperationLockFile(const OperationLockFile&) = delete;
    OperationLockFile& operator=(const OperationLockFile&) = delete;

    const std::string& file_name() const noexcept { return file_name_; }

    // drop_operation_lock_file: release, then close.
    void drop() noexcept;

private:
    std::string file_name_;
    platform::LockFile file_;
};

std::string operation_kind_lock_file_name(OperationKind kind);
std::string operation_resource_lock_file_name(OperationResource resource);

// Appends one resource lock request per requirement, in requirement order.
void append_resource_lock_requests(std::vector<OperationLockRequest>& requests,
                                   const std::vector<ResourceRequirement>& requirements);

// The kind lock (exclusive) and one lock per requirement in its mode, sorted by file name.
std::vector<OperationLockRequest> operation_lock_requests(OperationKind kind,
                                                          const std::vector<ResourceRequirement>& requirements);

// Takes one lock file in the runtime directory of the slot's storage paths.
CoreResult<OperationLockFile> acquire_operation_process_lock(const StorageSlot& storage, const std::string& file_name,
                                                             OperationKind kind, AccessMode mode);
CoreResult<OperationLockFile> acquire_operation_process_lock(const std::string& file_name, OperationKind kind,
                                                             AccessMode mode);

// Takes the requests in order; at the first failure releases what it took and returns that
// failure unchanged.
CoreResult<std::vector<OperationLockFile>> acquire_operation_lock_files(const StorageSlot& storage,
                                                                        const std::vector<OperationLockRequest>& requests,
                                                                        OperationKind kind);

// Unlocks the handle; a failure is logged, never returned.
void release_operation_process_lock(const platform::LockFile& file);

// Unlocks and closes each held lock in order.
void release_lock_files(std::vector<OperationLockFile>& held);

}  // namespace sorrelbay::core
