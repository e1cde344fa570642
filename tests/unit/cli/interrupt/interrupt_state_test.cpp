/*
 * Tests InterruptState, the state a command shares with the interrupt thread. handle_interrupt
 * always sets the cancel flag, and it calls the callback only for the kind currently marked
 * through enter_operation_kind. Marking a kind while the flag is already set requests a cancel at
 * once. The guard ends the mark on scope exit, on unwinding or through its move target, and copies
 * share both flag and mark. A fixture wires the callback to a real OperationCoordinator, and
 * ctrl_c_wait_loop is driven with a scripted wait function.
 */
#include "cli/interrupt/interrupt_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "cli/interrupt/cancellation_handler.hpp"
#include "core/shared/operation_coordinator.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::cli {
namespace {

using core::OperationKind;

// A real coordinator over its own storage, as the process has one.
class InterruptWithCoordinator : public ::testing::Test {
protected:
    // The && short-circuits, so configure only sees a path set that new_storage_paths actually
    // produced; either failure fails the expectation.
    InterruptWithCoordinator() {
        auto paths = core::new_storage_paths(dir_.path() / "app", dir_.path() / "app");
        EXPECT_TRUE(paths && slot_.configure(*paths));
    }

    // Every state built here forwards the requested kind to the fixture's coordinator, so cancels
    // reach operations begun on coordinator_.
    InterruptState state() {
        return InterruptState([this](OperationKind kind) { coordinator_.cancel_operation_kind(kind); });
    }

    // Members initialise in declaration order, so slot_ exists before coordinator_ is built from
    // it. The constructor body then configures slot_ after coordinator_ already holds it.
    test::TempDir dir_;
    core::StorageSlot slot_;
    core::OperationCoordinator coordinator_{slot_};
};

// No kind is marked, so the callback never runs and the scan neither is cancelled nor logs a
// request.
TEST_F(InterruptWithCoordinator, InterruptWithoutAMarkOnlySetsTheFlag) {
    const test::LogCapture log("info");
    const InterruptState interrupt = state();
    auto scan = coordinator_.begin_operation(OperationKind::cleanup_scan);
    ASSERT_TRUE(scan);
    EXPECT_FALSE(interrupt.cancel_requested());
    interrupt.handle_interrupt();
    EXPECT_TRUE(interrupt.cancel_requested());
    EXPECT_FALSE(scan->cancel_requested());
    EXPECT_TRUE(log.matching({"operation_cancel_requested"}).empty());
}

TEST_F(InterruptWithCoordinator, InterruptCancelsTheMarkedOperation) {
    const test::LogCapture log("info");
    const InterruptState interrupt = state();
    auto scan = coordinator_.begin_operation(OperationKind::cleanup_scan);
    ASSERT_TRUE(scan);
    // The mark is taken after the scan was admitted, so the coordinator has a live cleanup_scan to
    // cancel.
    const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup_scan);
    EXPECT_FALSE(scan->cancel_requested());
    interrupt.handle_interrupt();
    EXPECT_TRUE(scan->cancel_requested());
    EXPECT_FALSE(core::ensure_operation_not_cancelled(*scan));
    // Exactly one log line carries both the operation id and its kind.
    EXPECT_EQ(log.matching({"operation_cancel_requested operation_id=", " operation_kind=cleanup_scan"}).size(), 1u);

    // Every further interrupt repeats the request.
    interrupt.handle_interrupt();
    // The second interrupt takes the log count from 1 to 2.
    EXPECT_EQ(log.matching({"operation_cancel_requested"}).size(), 2u);
}

TEST_F(InterruptWithCoordinator, MarkingAfterAnInterruptCancelsAtOnce) {
    const InterruptState interrupt = state();
    // The flag is set before anything is marked, so no callback runs yet.
    interrupt.handle_interrupt();
    auto apply = coordinator_.begin_operation(OperationKind::cleanup);
    ASSERT_TRUE(apply);
    // Entering the mark with the flag already set requests the cancel immediately, reaching apply,
    // which is already running.
    const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup);
    EXPECT_TRUE(apply->cancel_requested());
}

TEST_F(InterruptWithCoordinator, MarkBeforeTheOperationIsAdmittedFindsNothingSoTheFlagMustBeRead) {
    // The coordinator cannot cancel an operation that has not begun: a command that marks a kind
    // after an interrupt and only then starts the operation has to look at the flag itself.
    const InterruptState interrupt = state();
    interrupt.handle_interrupt();
    {
        const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup);
        auto apply = coordinator_.begin_operation(OperationKind::cleanup);
        ASSERT_TRUE(apply);
        // The request went out at marking time, before apply existed, so apply stays uncancelled
        // and only the flag records the interrupt.
        EXPECT_FALSE(apply->cancel_requested());
        EXPECT_TRUE(interrupt.cancel_requested());
    }
}

TEST_F(InterruptWithCoordinator, LeavingTheMarkStopsFurtherCancels) {
    const InterruptState interrupt = state();
    { const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup_scan); }
    auto scan = coordinator_.begin_operation(OperationKind::cleanup_scan);
    ASSERT_TRUE(scan);
    // The flag is set, but with no mark the callback is not called.
    interrupt.handle_interrupt();
    EXPECT_FALSE(scan->cancel_requested());
}

TEST(InterruptState, GuardEndsTheMarkOnAFailurePath) {
    std::vector<OperationKind> requested;
    const InterruptState interrupt([&](OperationKind kind) { requested.push_back(kind); });
    try {
        // The guard is destroyed during unwinding, ending the mark before the interrupt below.
        const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup);
        throw std::runtime_error("scan failed");
    } catch (const std::runtime_error&) {
    }
    interrupt.handle_interrupt();
    EXPECT_TRUE(requested.empty());

    // A moved guard ends the mark once, when its new owner ends. (The flag is set by now, so the
    // marking itself requests once, and the interrupt under the mark once more.)
    {
        // Trace: the flag was set above, so marking cleanup_scan requests once (1). The interrupt
        // under the moved mark requests again (2). The emptied first guard ends nothing, and the
        // interrupt after the block finds no mark.
        OperationKindGuard first = enter_operation_kind(interrupt, OperationKind::cleanup_scan);
        const OperationKindGuard second = std::move(first);
        interrupt.handle_interrupt();
    }
    interrupt.handle_interrupt();
    EXPECT_EQ(requested, (std::vector<OperationKind>{OperationKind::cleanup_scan, OperationKind::cleanup_scan}));
}

TEST(InterruptState, CopiesShareFlagAndSlot) {
    std::vector<OperationKind> requested;
    const InterruptState interrupt([&](OperationKind kind) { requested.push_back(kind); });
    // The copy stands in for the interrupt thread's own reference.
    const InterruptState thread_copy = interrupt;  // NOLINT: the interrupt thread's own reference
    const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup);
    // An interrupt raised through the copy sees the mark made through the original and sets the
    // flag they share.
    thread_copy.handle_interrupt();
    EXPECT_TRUE(interrupt.cancel_requested());
    EXPECT_EQ(requested, std::vector<OperationKind>{OperationKind::cleanup});
}

TEST(InterruptState, BrokenSlotStillSetsTheFlagAndMarkingStillRequests) {
    std::vector<OperationKind> requested;
    bool fail = true;
    const InterruptState interrupt([&](OperationKind kind) {
        // While fail is true, every request throws out of the callback.
        if (fail) throw std::runtime_error("coordinator failed");
        requested.push_back(kind);
    });
    {
        const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup_scan);
        interrupt.handle_interrupt();  // the request throws while the slot is held: the slot breaks
    }
    // Requests succeed again from here, which shows what survives the break.
    fail = false;
    EXPECT_TRUE(interrupt.cancel_requested());

    // The slot no longer records kinds, so the interrupt thread requests nothing...
    const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup);
    // ...but marking with the flag set still asks for the cancel.
    EXPECT_EQ(requested, std::vector<OperationKind>{OperationKind::cleanup});
    // The broken slot no longer records the cleanup mark, so this interrupt requests nothing and
    // the count stays 1.
    interrupt.handle_interrupt();
    EXPECT_EQ(requested.size(), 1u);
}

TEST(CtrlCWaitLoop, HandlesEachEventThenEndsOnAFailedWait) {
    std::vector<OperationKind> requested;
    const InterruptState interrupt([&](OperationKind kind) { requested.push_back(kind); });
    const OperationKindGuard mark = enter_operation_kind(interrupt, OperationKind::cleanup);
    // The wait post-decrements events: it succeeds at 3, 2 and 1 and fails on the fourth call.
    // That gives three handled events, then one report, then the loop returns.
    int events = 3;
    std::vector<std::string> reports;
    ctrl_c_wait_loop(
        interrupt,
        [&]() -> Result<void, std::string> {
            if (events-- > 0) return {};
            return Unexpected(std::string("WaitForSingleObject(), unexpected return value \"80\""));
        },
        [&](std::string_view text) { reports.emplace_back(text); });
    EXPECT_EQ(requested.size(), 3u);
    EXPECT_TRUE(interrupt.cancel_requested());
    EXPECT_EQ(reports,
              std::vector<std::string>{"Critical system error while waiting for Ctrl-C: WaitForSingleObject(), "
                                       "unexpected return value \"80\"\n"});
}

}  // namespace
}  // namespace sorrelbay::cli
