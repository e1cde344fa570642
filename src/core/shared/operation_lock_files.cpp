/*
 * Turns an operation's kind and resource requirements into named lock files in the storage slot's
 * runtime directory, and takes them without waiting, all or none. operation_lock_requests builds
 * the sorted request list, and acquire_operation_lock_files takes each request through
 * acquire_operation_process_lock. OperationLockFile::drop and release_lock_files unlock and close
 * the files again. Contention from another process surfaces as a Conflict error rather than a
 * wait.
 */
#include "core/shared/operation_lock_files.hpp"

#include <algorithm>

#include "base/logger.hpp"
#include "platform/private_directory.hpp"

namespace sorrelbay::core {

void release_operation_process_lock(const platform::LockFile& file) {
    if (!file.is_open()) return;
    auto unlocked = platform::unlock_whole_file(file);
    // An unlock failure is logged and otherwise ignored; drop closes the file either way.
    if (!unlocked) {
        SORRELBAY_LOG(log::Level::Warn, kOperationLogTarget,
                      log::Event("operation_process_lock_release_failed")
                          .field("error", unlocked.error().display())
                          .text());
    }
}

void OperationLockFile::drop() noexcept {
    // Returns early once the file is closed, so calling drop again on the same lock does nothing.
    if (!file_.is_open()) return;
    release_operation_process_lock(file_);
    file_.close();
}

std::string operation_kind_lock_file_name(OperationKind kind) {
    // The kind name is embedded as it stands, so cleanup gives "operation-kind-cleanup.lock".
    return "operation-kind-" + std::string(operation_kind_name(kind)) + ".lock";
}

std::string operation_resource_lock_file_name(OperationResource resource) {
    return "operation-resource-" + std::string(operation_resource_name(resource)) + ".lock";
}

void append_resource_lock_requests(std::vector<OperationLockRequest>& requests,
                                   const std::vector<ResourceRequirement>& requirements) {
    for (const ResourceRequirement& r : requirements) {
        requests.push_back({operation_resource_lock_file_name(r.resource), r.mode});
    }
}

std::vector<OperationLockRequest> operation_lock_requests(OperationKind kind,
                                                          const std::vector<ResourceRequirement>& requirements) {
    std::vector<OperationLockRequest> requests;
    requests.reserve(1 + requirements.size());
    // The kind lock is always exclusive, so two processes cannot run the same kind at once,
    // matching the in-process refusal.
    requests.push_back({operation_kind_lock_file_name(kind), AccessMode::Exclusive});
    append_resource_lock_requests(requests, requirements);
    // Every process sorts the same way and nobody waits, so two processes cannot deadlock.
    if (requests.size() >= 2) {
        // By name, every "operation-kind-" file sorts before every "operation-resource-" file. For
        // applications the order is the kind lock, then application_inventory,
        // application_lifecycle and filesystem_mutation.
        std::stable_sort(requests.begin(), requests.end(),
                         [](const OperationLockRequest& a, const OperationLockRequest& b) {
                             return a.file_name < b.file_name;
                         });
    }
    return requests;
}

CoreResult<OperationLockFile> acquire_operation_process_lock(const StorageSlot& storage, const std::string& file_name,
                                                             OperationKind kind, AccessMode mode) {
    auto paths = storage.get();
    // A failure to resolve the storage paths passes through unchanged.
    if (!paths) return Unexpected(std::move(paths).error());
    const std::filesystem::path& runtime = (*paths)->runtime;

    // The runtime directory is created on demand before each open.
    if (auto created = platform::create_private_directories(runtime); !created) {
        return Unexpected(core_error_with_context("failed to create the operation lock directory",
                                                  created.error().display(), CoreErrorCode::Unavailable));
    }
    auto opened = platform::open_lock_file(runtime / file_name);
    if (!opened) {
        return Unexpected(core_error_with_context("failed to open the operation lock", opened.error().display(),
                                                  CoreErrorCode::Unavailable));
    }
    platform::LockFile file = std::move(opened).value();
    // Exclusive asks for an exclusive lock and Shared for a shared one; an incompatible lock held
    // elsewhere comes back as Contended instead of blocking.
    auto attempt = platform::try_lock_whole_file(file, mode == AccessMode::Exclusive);
    // The file is closed on each failure path, so no handle outlives a refused acquisition.
    if (!attempt) {
        file.close();
        return Unexpected(core_error_with_context("failed to acquire the operation lock", attempt.error().display(),
                                                  CoreErrorCode::Unavailable));
    }
    // Contention becomes Conflict naming the requested kind and the lock file, whereas open and
    // lock errors become Unavailable.
    if (*attempt == platform::LockAttempt::Contended) {
        const std::string_view kind_name = operation_kind_name(kind);
        SORRELBAY_LOG(log::Level::Info, kOperationLogTarget,
                      log::Event("operation_process_lock_contended")
                          .raw("operation_kind", kind_name)
                          .raw("lock", file_name)
                          .text());
        file.close();
        return Unexpected(CoreError("another SorrelBay operation is already running; requested=" +
                                        std::string(kind_name) + " lock=" + file_name,
                                    CoreErrorCode::Conflict));
    }
    return OperationLockFile(file_name, std::move(file));
}

CoreResult<OperationLockFile> acquire_operation_process_lock(const std::string& file_name, OperationKind kind,
                                                             AccessMode mode) {
    return acquire_operation_process_lock(process_storage_slot(), file_name, kind, mode);
}

void release_lock_files(std::vector<OperationLockFile>& held) {
    for (OperationLockFile& lock : held) lock.drop();
}

CoreResult<std::vector<OperationLockFile>> acquire_operation_lock_files(const StorageSlot& storage,
                                                                        const std::vector<OperationLockRequest>& requests,
                                                                        OperationKind kind) {
    std::vector<OperationLockFile> held;
    held.reserve(requests.size());
    for (const OperationLockRequest& request : requests) {
        auto lock = acquire_operation_process_lock(storage, request.file_name, kind, request.mode);
        if (!lock) {
            // On failure, every lock already taken in this call is released before the error
            // returns, so the caller holds none.
            release_lock_files(held);
            return Unexpected(std::move(lock).error());
        }
        held.push_back(std::move(lock).value());
    }
    return held;
}

}  // namespace sorrelbay::core
