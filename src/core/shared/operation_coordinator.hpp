#pragma once

// Admits operations inside one process: refuses a second operation of a kind already present,
// queues first-come-first-served on conflicting resources, cancels by kind, and after admission
// takes the cross-process lock files. The ticket owns the admitted operation; dropping it ends it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/shared/core_error.hpp"
#include "core/shared/operation_kind.hpp"
#include "core/shared/operation_lock_files.hpp"
#include "core/shared/storage_paths.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core {

class OperationCoordinator;

enum class TicketOutcome : std::uint8_t { failed = 0, completed = 1, deferred = 2 };

class OperationTicket {
public:
    OperationTicket(OperationTicket&& other) noexcept;
    OperationTicket& operator=(OperationTicket&&) = delete;
    OperationTicket(const OperationTicket&) = delete;
    OperationTicket& operator=(const OperationTicket&) = delete;
    // finish_operation_ticket: releases the lock files and the slot and logs the end.
    ~OperationTicket();

    std::uint64_t operation_id() const noexcept { return operation_id_; }
    OperationKind kind() const noexcept { return kind_; }
    TicketOutcome outcome() const noexcept { return outcome_; }
    bool cancel_requested() const noexcept { return cancel_flag_->load(std::memory_order_acquire); }
    const std::vector<OperationLockFile>& lock_files() const noexcept { return lock_files_; }

private:
    friend class OperationCoordinator;
    friend void mark_operation_completed(OperationTicket& ticket) noexcept;
    friend util::CancelFlag share_cancel_flag(const OperationTicket& ticket);

    OperationTicket(OperationCoordinator* owner, std::vector<OperationLockFile> lock_files, util::CancelFlag cancel_flag,
                    std::uint64_t operation_id, OperationKind kind);

    OperationCoordinator* owner_;
    std::vector<OperationLockFile> lock_files_;
    std::chrono::steady_clock::time_point started_at_;
    util::CancelFlag cancel_flag_;
    std::uint64_t operation_id_;
    OperationKind kind_;
    TicketOutcome outcome_ = TicketOutcome::failed;
};

struct CoordinatorEntry {
    std::vector<ResourceRequirement> requirements;
    util::CancelFlag cancel_flag;
    std::uint64_t operation_id;
    OperationKind kind;
};

// Removes every entry with the identifier, keeping the order of the rest.
void remove_coordinator_entries(std::vector<CoordinatorEntry>& entries, std::uint64_t operation_id);

class OperationCoordinator {
public:
    // Lock files go to the runtime directory of the given slot's storage paths.
    explicit OperationCoordinator(const StorageSlot& storage) : storage_(storage) {}
    OperationCoordinator(const OperationCoordinator&) = delete;
    OperationCoordinator& operator=(const OperationCoordinator&) = delete;

    // Blocks while the operation is queued.
    CoreResult<OperationTicket> begin_operation(OperationKind kind);
    void cancel_operation_kind(OperationKind kind);
    void release_operation_slot(std::uint64_t operation_id);

    // A holder that failed part-way through changing the lists marks the state unusable; every
    // later call then fails or logs as poisoned.
    void mark_poisoned() noexcept;

    // Snapshots of the admission lists (tests wait on the queue with them).
    std::size_t active_count() const;
    std::size_t queued_count() const;

private:
    friend class OperationTicket;
    void finish_operation_ticket(OperationTicket& ticket) noexcept;

    const StorageSlot& storage_;
    std::atomic<std::uint64_t> next_operation_id_{1};
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    std::vector<CoordinatorEntry> active_;
    std::vector<CoordinatorEntry> queued_;
    std::condition_variable changed_;
};

// The process-wide coordinator over the process storage slot, created on first use and never
// torn down.
OperationCoordinator& process_operation_coordinator();

CoreResult<OperationTicket> begin_operation(OperationKind kind);

// Public entry for cancellation (the interrupt thread); a kind that is not present is ignored.
void request_operation_cancel(OperationKind kind);

void release_operation_slot(std::uint64_t operation_id);

// "operation cancelled" once the ticket's cancel flag is set.
CoreResult<void> ensure_operation_not_cancelled(const OperationTicket& ticket);

void mark_operation_completed(OperationTicket& ticket) noexcept;

// Another reference to the ticket's shared cancel flag.
util::CancelFlag share_cancel_flag(const OperationTicket& ticket);

// A CancellationCheck that reads the ticket's cancel flag.
util::CancellationCheck operation_cancellation_check(const OperationTicket& ticket);

CoreError operation_cancelled_error();

}  // namespace sorrelbay::core
