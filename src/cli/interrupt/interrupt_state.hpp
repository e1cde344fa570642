#pragma once

// What the front end shares with its console interrupt thread: a cancel flag that is never reset,
// and the operation kind the front end has marked as current. An interrupt sets the flag and asks
// the coordinator to cancel the marked kind; marking a kind after an interrupt cancels it at once.
//
// Lock order: the kind slot first, then the coordinator's mutex. Only the interrupt thread holds
// both; the main thread asks the coordinator after it has released the slot.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/shared/operation_kind.hpp"

namespace sorrelbay::cli {

// Asks the coordinator to cancel the first admitted (else queued) operation of a kind; does
// nothing when there is none.
using OperationCancelRequest = std::function<void(core::OperationKind)>;

struct OperationKindSlot {
    std::mutex mutex;
    std::optional<core::OperationKind> kind;
    // Set when an error escaped while the slot was locked; the slot then stays unused for the
    // rest of the process.
    bool broken = false;
};

class OperationKindGuard;

// Copies share the same flag and slot; the interrupt thread keeps its own copy.
class InterruptState {
public:
    // Cancel requests go to the process's operation coordinator.
    InterruptState();
    explicit InterruptState(OperationCancelRequest request_cancel);

    bool cancel_requested() const noexcept { return cancel_flag_->load(std::memory_order_acquire); }

    // The body of one interrupt on the interrupt thread: set the flag, then under the slot ask for
    // the marked kind to be cancelled.
    void handle_interrupt() const;

private:
    friend class OperationKindGuard;
    friend OperationKindGuard enter_operation_kind(const InterruptState& state, core::OperationKind kind);
    friend void leave_operation_kind(const InterruptState& state) noexcept;

    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    std::shared_ptr<OperationKindSlot> kind_slot_;
    std::shared_ptr<const OperationCancelRequest> request_cancel_;
};

// Ends the mark when it goes out of scope, on every path.
class [[nodiscard]] OperationKindGuard {
public:
    explicit OperationKindGuard(InterruptState state) : state_(std::move(state)) {}
    OperationKindGuard(OperationKindGuard&& other) noexcept;
    OperationKindGuard& operator=(OperationKindGuard&&) = delete;
    OperationKindGuard(const OperationKindGuard&) = delete;
    OperationKindGuard& operator=(const OperationKindGuard&) = delete;
    ~OperationKindGuard();

private:
    std::optional<InterruptState> state_;
};

// Marks the kind; when the flag is already set, asks for its cancellation at once (after the slot
// is released, also when the slot is broken).
OperationKindGuard enter_operation_kind(const InterruptState& state, core::OperationKind kind);

// Clears the mark. The flag is not read.
void leave_operation_kind(const InterruptState& state) noexcept;

}  // namespace sorrelbay::cli
