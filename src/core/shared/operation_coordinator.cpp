/*
 * Admits operations within the process under one mutex, using two lists: active_ holds admitted
 * operations and queued_ holds waiting ones in arrival order. begin_operation refuses a kind
 * already in either list. It waits on changed_ while an active or earlier-queued entry holds a
 * conflicting requirement, then moves itself to active_, and only after that takes the
 * cross-process lock files. The returned ticket carries the lock files and a shared cancel flag;
 * its destructor releases both and logs the outcome. Cancelling, releasing a slot and poisoning
 * all notify changed_ so that queued callers re-check.
 */
#include "core/shared/operation_coordinator.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "core/shared/poison_on_unwind.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core {

namespace {

CoreError coordinator_unavailable_error() {
    return CoreError("the operation coordinator is temporarily unavailable", CoreErrorCode::Unavailable);
}

// Guards the cast to unsigned against a negative span; duration_cast truncates, so 1.9 ms is
// logged as 1.
std::uint64_t whole_millis_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

struct BlockingPair {
    OperationKind kind;
    OperationResource resource;
};

// Pairs each of this operation's requirements with each of the entry's, in this operation's order,
// and returns the first conflict found. The pair names the other entry's kind and this operation's
// resource, and only the queued log uses it.
std::optional<BlockingPair> first_conflict(const CoordinatorEntry& entry, const std::vector<ResourceRequirement>& own) {
    for (const ResourceRequirement& mine : own) {
        for (const ResourceRequirement& theirs : entry.requirements) {
            if (requirements_conflict(mine, theirs)) return BlockingPair{entry.kind, mine.resource};
        }
    }
    return std::nullopt;
}

}  // namespace

CoreError operation_cancelled_error() { return CoreError("operation cancelled", CoreErrorCode::Cancelled); }

void remove_coordinator_entries(std::vector<CoordinatorEntry>& entries, std::uint64_t operation_id) {
    std::erase_if(entries, [operation_id](const CoordinatorEntry& e) { return e.operation_id == operation_id; });
}

// ---- ticket ----

OperationTicket::OperationTicket(OperationCoordinator* owner, std::vector<OperationLockFile> lock_files,
                                 util::CancelFlag cancel_flag, std::uint64_t operation_id, OperationKind kind)
    : owner_(owner),
      lock_files_(std::move(lock_files)),
      started_at_(std::chrono::steady_clock::now()),
      cancel_flag_(std::move(cancel_flag)),
      operation_id_(operation_id),
      kind_(kind) {}

// Nulls the source's owner so that only the moved-to ticket finishes the operation; the moved-from
// ticket's destructor then does nothing.
OperationTicket::OperationTicket(OperationTicket&& other) noexcept
    : owner_(other.owner_),
      lock_files_(std::move(other.lock_files_)),
      started_at_(other.started_at_),
      cancel_flag_(other.cancel_flag_),
      operation_id_(other.operation_id_),
      kind_(other.kind_),
      outcome_(other.outcome_) {
    other.owner_ = nullptr;
}

OperationTicket::~OperationTicket() {
    if (owner_) owner_->finish_operation_ticket(*this);
}

// Without this call the outcome stays failed, and the finish log reports failed at Warn level.
void mark_operation_completed(OperationTicket& ticket) noexcept { ticket.outcome_ = TicketOutcome::completed; }

util::CancelFlag share_cancel_flag(const OperationTicket& ticket) { return ticket.cancel_flag_; }

util::CancellationCheck operation_cancellation_check(const OperationTicket& ticket) {
    return util::cancellation_from_flag(share_cancel_flag(ticket));
}

CoreResult<void> ensure_operation_not_cancelled(const OperationTicket& ticket) {
    if (ticket.cancel_requested()) return Unexpected(operation_cancelled_error());
    return {};
}

// ---- coordinator ----

CoreResult<OperationTicket> OperationCoordinator::begin_operation(OperationKind kind) {
    OperationRequirements requirements = operation_requirements(kind);
    // Used up even when the call fails.
    const std::uint64_t operation_id = next_operation_id_.fetch_add(1, std::memory_order_relaxed);
    // One flag is shared by the queue entry, the active entry and the ticket, so
    // cancel_operation_kind reaches the operation at any stage.
    util::CancelFlag cancel_flag = util::make_cancel_flag();
    const auto call_started = std::chrono::steady_clock::now();
    bool was_queued = false;

    {
        std::unique_lock lock(mutex_);
        PoisonOnUnwind poison_guard(poisoned_);
        if (poisoned_) return Unexpected(coordinator_unavailable_error());

        // At most one entry per kind exists across both lists. This check runs under the lock
        // before the caller adds its own entry, and an entry moves from queued_ to active_ in a
        // single locked step. A second analysis call while the first (id 4) runs therefore fails
        // at once with Conflict naming id 4, without queuing.
        const auto same_kind = [kind](const CoordinatorEntry& e) { return e.kind == kind; };
        const CoordinatorEntry* present = nullptr;
        if (auto it = std::find_if(active_.begin(), active_.end(), same_kind); it != active_.end()) {
            present = &*it;
        } else if (auto q = std::find_if(queued_.begin(), queued_.end(), same_kind); q != queued_.end()) {
            present = &*q;
        }
        if (present) {
            return Unexpected(CoreError("another SorrelBay operation is already running: " +
                                            std::string(operation_kind_name(kind)) + " (" +
                                            std::to_string(present->operation_id) + ")",
                                        CoreErrorCode::Conflict));
        }

        for (;;) {
            // Checked on every pass, including after each wake, so a cancel delivered while queued
            // withdraws the entry. The notify lets operations queued behind it re-check, since
            // this entry may have been what held them back.
            if (cancel_flag->load(std::memory_order_acquire)) {
                remove_coordinator_entries(queued_, operation_id);
                changed_.notify_all();
                return Unexpected(operation_cancelled_error());
            }
            // Kinds with no requirements skip the conflict checks and are never queued.
            if (requirements.unrestricted) break;

            std::optional<BlockingPair> blocking;
            for (const CoordinatorEntry& entry : active_) {
                blocking = first_conflict(entry, requirements.requirements);
                if (blocking) break;
            }
            if (!blocking) {
                // Only operations that arrived earlier hold this one back.
                for (const CoordinatorEntry& entry : queued_) {
                    // The scan stops at this operation's own entry; on the first pass the
                    // operation is not queued yet, so every queued entry counts as earlier.
                    if (entry.operation_id == operation_id) break;
                    blocking = first_conflict(entry, requirements.requirements);
                    if (blocking) break;
                }
            }
            if (!blocking) break;

            // The entry is queued only on the first blocked pass, so it keeps its place in the
            // queue across wakes.
            if (!was_queued) {
                queued_.push_back({requirements.requirements, cancel_flag, operation_id, kind});
                was_queued = true;
                SORRELBAY_LOG(log::Level::Info, kOperationLogTarget,
                              log::Event("operation_queued")
                                  .field("operation_id", operation_id)
                                  .raw("operation_kind", operation_kind_name(kind))
                                  .raw("blocking_kind", operation_kind_name(blocking->kind))
                                  .raw("resource", operation_resource_name(blocking->resource))
                                  .field("queue_depth", static_cast<std::uint64_t>(queued_.size()))
                                  .text());
            }
            // wait releases the mutex while sleeping; every wake, spurious or not, loops back to
            // re-check cancellation and conflicts.
            changed_.wait(lock);
            if (poisoned_) return Unexpected(coordinator_unavailable_error());
        }

        // Leaving queued_ and entering active_ happen under the same lock, so no other caller ever
        // sees the operation in neither list.
        remove_coordinator_entries(queued_, operation_id);
        active_.push_back({requirements.requirements, cancel_flag, operation_id, kind});
    }

    // Lock files are taken outside the mutex.
    auto held = acquire_operation_lock_files(storage_, operation_lock_requests(kind, requirements.requirements), kind);
    // No ticket exists yet, so the active entry must be removed here or the slot would stay held.
    if (!held) {
        release_operation_slot(operation_id);
        return Unexpected(std::move(held).error());
    }

    SORRELBAY_LOG(log::Level::Info, kOperationLogTarget,
                  log::Event("operation_started")
                      .field("operation_id", operation_id)
                      .raw("operation_kind", operation_kind_name(kind))
                      .field("queued", was_queued)
                      .field("queue_wait_ms", whole_millis_since(call_started))
                      .field("resource_count", static_cast<std::uint64_t>(requirements.requirements.size()))
                      .text());

    return OperationTicket(this, std::move(held).value(), std::move(cancel_flag), operation_id, kind);
}

void OperationCoordinator::cancel_operation_kind(OperationKind kind) {
    std::unique_lock lock(mutex_);
    PoisonOnUnwind poison_guard(poisoned_);
    if (poisoned_) {
        lock.unlock();
        SORRELBAY_LOG(log::Level::Warn, kOperationLogTarget,
                      log::Event("operation_cancel_failed")
                          .raw("operation_kind", operation_kind_name(kind))
                          .raw("reason", "coordinator_poisoned")
                          .text());
        return;
    }
    const auto same_kind = [kind](const CoordinatorEntry& e) { return e.kind == kind; };
    CoordinatorEntry* found = nullptr;
    // Active entries are searched before queued ones; by the one-per-kind rule at most one entry
    // matches.
    if (auto it = std::find_if(active_.begin(), active_.end(), same_kind); it != active_.end()) {
        found = &*it;
    } else if (auto q = std::find_if(queued_.begin(), queued_.end(), same_kind); q != queued_.end()) {
        found = &*q;
    }
    // A kind with no entry is ignored without logging.
    if (!found) return;
    // The flag alone does not stop an active operation, which must read it through its ticket. The
    // notify wakes a queued caller so it withdraws.
    found->cancel_flag->store(true, std::memory_order_release);
    changed_.notify_all();
    SORRELBAY_LOG(log::Level::Info, kOperationLogTarget,
                  log::Event("operation_cancel_requested")
                      .field("operation_id", found->operation_id)
                      .raw("operation_kind", operation_kind_name(kind))
                      .text());
}

void OperationCoordinator::release_operation_slot(std::uint64_t operation_id) {
    std::unique_lock lock(mutex_);
    PoisonOnUnwind poison_guard(poisoned_);
    if (poisoned_) {
        lock.unlock();
        SORRELBAY_LOG(log::Level::Warn, kOperationLogTarget,
                      log::Event("operation_release_failed")
                          .field("operation_id", operation_id)
                          .raw("reason", "coordinator_poisoned")
                          .text());
        return;
    }
    // Removing the entry may clear the conflict a queued caller waits on, hence the notify; an id
    // that is not present changes nothing.
    remove_coordinator_entries(active_, operation_id);
    changed_.notify_all();
}

void OperationCoordinator::mark_poisoned() noexcept {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a waiter cannot miss it between checking and sleeping. The
        // notify then wakes every queued caller, and each one returns the unavailable error.
        poisoned_ = true;
    }
    changed_.notify_all();
}

std::size_t OperationCoordinator::active_count() const {
    std::lock_guard lock(mutex_);
    return active_.size();
}

std::size_t OperationCoordinator::queued_count() const {
    std::lock_guard lock(mutex_);
    return queued_.size();
}

void OperationCoordinator::finish_operation_ticket(OperationTicket& ticket) noexcept {
    // Lock files go first. If the slot were released first, a same-process operation waiting on it
    // could be admitted, find the files still held and fail with Conflict.
    release_lock_files(ticket.lock_files_);
    release_operation_slot(ticket.operation_id_);

    // A set cancel flag outranks the recorded outcome: a ticket marked completed after a cancel
    // request still logs cancelled.
    const bool cancelled = ticket.cancel_flag_->load(std::memory_order_acquire);
    std::string_view status = "failed";
    if (cancelled) {
        status = "cancelled";
    } else if (ticket.outcome_ == TicketOutcome::completed) {
        status = "completed";
    } else if (ticket.outcome_ == TicketOutcome::deferred) {
        status = "deferred";
    }
    const log::Level level = status == "failed" ? log::Level::Warn : log::Level::Info;
    SORRELBAY_LOG(level, kOperationLogTarget,
                  log::Event("operation_finished")
                      .field("operation_id", ticket.operation_id_)
                      .raw("operation_kind", operation_kind_name(ticket.kind_))
                      .raw("status", status)
                      .field("cancelled", cancelled)
                      .field("elapsed_ms", whole_millis_since(ticket.started_at_))
                      .text());
}

// ---- process-wide entry points ----

OperationCoordinator& process_operation_coordinator() {
    // Never torn down: tickets may be dropped until the very end of the process.
    static OperationCoordinator* const coordinator = new OperationCoordinator(process_storage_slot());
    return *coordinator;
}

CoreResult<OperationTicket> begin_operation(OperationKind kind) {
    return process_operation_coordinator().begin_operation(kind);
}

void request_operation_cancel(OperationKind kind) { process_operation_coordinator().cancel_operation_kind(kind); }

void release_operation_slot(std::uint64_t operation_id) {
    process_operation_coordinator().release_operation_slot(operation_id);
}

}  // namespace sorrelbay::core
