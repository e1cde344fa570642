#include "cli/interrupt/interrupt_state.hpp"

#include "core/shared/operation_coordinator.hpp"

namespace sorrelbay::cli {

InterruptState::InterruptState() : InterruptState(OperationCancelRequest(core::request_operation_cancel)) {}

InterruptState::InterruptState(OperationCancelRequest request_cancel)
    : cancel_flag_(std::make_shared<std::atomic<bool>>(false)),
      kind_slot_(std::make_shared<OperationKindSlot>()),
      request_cancel_(std::make_shared<const OperationCancelRequest>(std::move(request_cancel))) {}

void InterruptState::handle_interrupt() const {
    // The flag goes first, before the slot is locked: a kind marked at the same moment is then
    // cancelled either here or by the marking thread, which reads the flag after its unlock.
    cancel_flag_->store(true, std::memory_order_release);
    const std::lock_guard lock(kind_slot_->mutex);
    if (kind_slot_->broken || !kind_slot_->kind) return;
    try {
        (*request_cancel_)(*kind_slot_->kind);
    } catch (...) {
        kind_slot_->broken = true;
    }
}

OperationKindGuard::OperationKindGuard(OperationKindGuard&& other) noexcept : state_(std::move(other.state_)) {
    other.state_.reset();
}

OperationKindGuard::~OperationKindGuard() {
    if (state_) leave_operation_kind(*state_);
}

OperationKindGuard enter_operation_kind(const InterruptState& state, core::OperationKind kind) {
    {
        const std::lock_guard lock(state.kind_slot_->mutex);
        if (!state.kind_slot_->broken) state.kind_slot_->kind = kind;
    }
    if (state.cancel_requested()) {
        try {
            (*state.request_cancel_)(kind);
        } catch (...) {
            // The request never fails to its caller; the coordinator logs its own failures.
        }
    }
    return OperationKindGuard(state);
}

void leave_operation_kind(const InterruptState& state) noexcept {
    const std::lock_guard lock(state.kind_slot_->mutex);
    if (!state.kind_slot_->broken) state.kind_slot_->kind.reset();
}

}  // namespace sorrelbay::cli
