/*
 * Exercises OperationCoordinator, which hands out OperationTicket objects for operation kinds,
 * refuses or queues kinds that conflict with running ones, and logs each start, queueing,
 * cancellation and finish. Tests hold tickets in scopes or optionals, because ending a ticket
 * releases its slot and wakes queued callers. Blocking begin calls run on std::async threads, and
 * the fixture polls queued_count until a call is known to be waiting before the test goes on.
 * Cancel flags, poisoning and an unconfigured storage slot are checked for the errors and log
 * lines they produce.
 */
#include "core/shared/operation_coordinator.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core {
namespace {

using namespace std::chrono_literals;
using K = OperationKind;

// Member order matters: dir_ and slot_ are constructed before coordinator_ takes slot_. The slot
// is configured in the constructor body, after the coordinator exists, with one app directory used
// for both storage paths.
class Coordinator : public ::testing::Test {
protected:
    Coordinator() {
        auto paths = new_storage_paths(dir_.path() / "app", dir_.path() / "app");
        EXPECT_TRUE(paths && slot_.configure(*paths));
    }

    // Starts begin_operation on another thread and waits until it is queued.
    std::future<CoreResult<OperationTicket>> begin_queued(K kind, std::size_t expected_queue) {
        // begin_operation blocks while queued, so it runs on its own thread. The lambda captures
        // this, so the fixture must outlive the future.
        auto future = std::async(std::launch::async, [this, kind] { return coordinator_.begin_operation(kind); });
        // Polls every millisecond for up to 120 seconds. If the call never queues, the EXPECT
        // below reports it and the future is still returned.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (coordinator_.queued_count() < expected_queue && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(coordinator_.queued_count(), expected_queue);
        return future;
    }

    test::TempDir dir_;
    StorageSlot slot_;
    OperationCoordinator coordinator_{slot_};
};

TEST_F(Coordinator, IdentifiersStartAtOneAndRefusedCallsUseThemUp) {
    auto first = coordinator_.begin_operation(K::cleanup_scan);
    ASSERT_TRUE(first) << first.error().message;
    // Identifiers start at 1.
    EXPECT_EQ(first->operation_id(), 1u);

    // A second cleanup_scan while the first is held is refused with Conflict, and the message
    // names the holder's kind and id.
    auto refused = coordinator_.begin_operation(K::cleanup_scan);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CoreErrorCode::Conflict);
    EXPECT_EQ(refused.error().message, "another SorrelBay operation is already running: cleanup_scan (1)");
    EXPECT_EQ(exit_code_for_core_error_code(refused.error().code), 5);

    auto next = coordinator_.begin_operation(K::analysis);
    ASSERT_TRUE(next);
    // The refused call still used up id 2, so the next operation gets 3.
    EXPECT_EQ(next->operation_id(), 3u);
}

TEST_F(Coordinator, UnrestrictedScanRunsBesideCleanup) {
    auto cleanup = coordinator_.begin_operation(K::cleanup);
    ASSERT_TRUE(cleanup) << cleanup.error().message;
    // cleanup_scan neither waits for nor is refused by a running cleanup: both count as active and
    // nothing queues.
    auto scan = coordinator_.begin_operation(K::cleanup_scan);
    ASSERT_TRUE(scan) << scan.error().message;
    EXPECT_EQ(coordinator_.active_count(), 2u);
    EXPECT_EQ(coordinator_.queued_count(), 0u);
}

TEST_F(Coordinator, ConflictingKindQueuesLogsOnceAndStartsAfterTheFirstEnds) {
    test::LogCapture logs;
    std::optional<OperationTicket> holder;
    {
        auto permanent = coordinator_.begin_operation(K::permanent_delete);
        ASSERT_TRUE(permanent) << permanent.error().message;
        // Moving the ticket into the optional keeps it alive past the block, and resetting the
        // optional later ends it.
        holder.emplace(std::move(permanent).value());
    }
    auto waiting = begin_queued(K::cleanup, 1);
    // 50 milliseconds without a result shows the cleanup is still blocked.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);

    // An unrelated release wakes the waiter, which must not log again or start.
    {
        // startup_change does not conflict with permanent_delete, so it starts at once and takes
        // id 3.
        auto other = coordinator_.begin_operation(K::startup_change);
        ASSERT_TRUE(other);
    }
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);

    holder.reset();
    // Releasing permanent_delete lets the queued cleanup start, and get returns its ticket.
    auto started = waiting.get();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->kind(), K::cleanup);

    const auto queued = logs.matching({"operation_queued", "operation_kind=cleanup"});
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_NE(queued[0].find("INFO"), std::string::npos);
    EXPECT_NE(queued[0].find("sorrelbay_core::shared::operation"), std::string::npos);
    // The queued line names the waiting id 2, the blocking kind, the shared resource
    // filesystem_mutation and a queue depth of 1.
    EXPECT_NE(queued[0].find("operation_queued operation_id=2 operation_kind=cleanup blocking_kind=permanent_delete "
                             "resource=filesystem_mutation queue_depth=1"),
              std::string::npos)
        << queued[0];
    // The trailing space keeps the pattern from also matching cleanup_scan.
    const auto start = logs.matching({"operation_started", "operation_kind=cleanup "});
    ASSERT_EQ(start.size(), 1u);
    // The start line records that the operation had queued and how long it waited.
    EXPECT_NE(start[0].find("queued=true queue_wait_ms="), std::string::npos) << start[0];
    EXPECT_NE(start[0].find("resource_count=1"), std::string::npos) << start[0];
}

TEST_F(Coordinator, SameKindIsRefusedWhileQueuedWithoutWaiting) {
    std::optional<OperationTicket> holder;
    {
        auto permanent = coordinator_.begin_operation(K::permanent_delete);
        ASSERT_TRUE(permanent);
        holder.emplace(std::move(permanent).value());
    }
    auto waiting = begin_queued(K::cleanup, 1);
    // A queued cleanup already counts as running its kind, so a second cleanup is refused at once
    // with the queued id 2 instead of queueing behind it.
    auto second = coordinator_.begin_operation(K::cleanup);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "another SorrelBay operation is already running: cleanup (2)");
    holder.reset();
    EXPECT_TRUE(waiting.get());
}

TEST_F(Coordinator, LaterArrivalsQueueBehindEarlierOnesButUnrelatedKindsStart) {
    std::optional<OperationTicket> cleanup;
    {
        auto t = coordinator_.begin_operation(K::cleanup);
        ASSERT_TRUE(t);
        cleanup.emplace(std::move(t).value());
    }
    // Both kinds conflict with the held cleanup and queue in arrival order, at depths 1 and 2.
    auto permanent = begin_queued(K::permanent_delete, 1);
    auto leftover = begin_queued(K::application_leftover_cleanup, 2);

    // Kinds with no conflict start even while others are queued.
    auto startup = coordinator_.begin_operation(K::startup_change);
    EXPECT_TRUE(startup) << startup.error().message;
    auto scan = coordinator_.begin_operation(K::cleanup_scan);
    EXPECT_TRUE(scan) << scan.error().message;

    // First come, first served: permanent_delete starts before application_leftover_cleanup.
    cleanup.reset();
    auto first = permanent.get();
    ASSERT_TRUE(first);
    // application_leftover_cleanup keeps waiting while permanent_delete runs.
    EXPECT_EQ(leftover.wait_for(50ms), std::future_status::timeout);
    { OperationTicket done = std::move(first).value(); }
    // Destroying the ticket at the end of the block above released permanent_delete and lets the
    // leftover cleanup start.
    EXPECT_TRUE(leftover.get());
}

TEST_F(Coordinator, CancellingAQueuedKindEndsItAndLeavesNoEntry) {
    test::LogCapture logs;
    std::optional<OperationTicket> holder;
    {
        auto t = coordinator_.begin_operation(K::permanent_delete);
        ASSERT_TRUE(t);
        holder.emplace(std::move(t).value());
    }
    auto waiting = begin_queued(K::cleanup, 1);
    // Cancelling the queued kind makes its waiting call return Cancelled and removes its queue
    // entry.
    coordinator_.cancel_operation_kind(K::cleanup);
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "operation cancelled");
    EXPECT_EQ(result.error().code, CoreErrorCode::Cancelled);
    EXPECT_EQ(coordinator_.queued_count(), 0u);
    // The cancel is logged once, with the queued operation's id 2.
    EXPECT_EQ(logs.matching({"operation_cancel_requested operation_id=2 operation_kind=cleanup"}).size(), 1u);

    // A kind that is not present: nothing happens, nothing is logged.
    const std::size_t before = logs.lines().size();
    coordinator_.cancel_operation_kind(K::privacy_scan);
    EXPECT_EQ(logs.lines().size(), before);

    // The kind can run again afterwards.
    holder.reset();
    // Once the holder is released, cleanup can start again, so the cancelled entry left nothing
    // behind.
    EXPECT_TRUE(coordinator_.begin_operation(K::cleanup));
}

TEST_F(Coordinator, CancellingAnActiveOperationSetsItsSharedFlag) {
    auto ticket = coordinator_.begin_operation(K::cleanup);
    ASSERT_TRUE(ticket);
    // The check and the shared flag are taken before cancelling and still see the cancellation
    // later, so they share state with the ticket.
    const util::CancellationCheck check = operation_cancellation_check(*ticket);
    const util::CancelFlag shared = share_cancel_flag(*ticket);
    // Before any cancel, the ticket passes the not-cancelled check.
    EXPECT_TRUE(ensure_operation_not_cancelled(*ticket));
    EXPECT_FALSE(check());

    // Cancelling by kind reaches an active operation as well as queued ones.
    coordinator_.cancel_operation_kind(K::cleanup);
    EXPECT_TRUE(check());
    EXPECT_TRUE(shared->load());
    auto cancelled = ensure_operation_not_cancelled(*ticket);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "operation cancelled");
    EXPECT_EQ(exit_code_for_core_error_code(cancelled.error().code), 7);
}

TEST_F(Coordinator, FinishLogsStatusByCancelFlagThenOutcome) {
    // Three cleanups run in turn: the first is dropped unmarked, the second is marked completed,
    // and the third is marked completed and then cancelled.
    test::LogCapture logs;
    { auto dropped = coordinator_.begin_operation(K::cleanup); }
    {
        auto completed = coordinator_.begin_operation(K::cleanup);
        ASSERT_TRUE(completed);
        mark_operation_completed(*completed);
    }
    {
        auto cancelled = coordinator_.begin_operation(K::cleanup);
        ASSERT_TRUE(cancelled);
        mark_operation_completed(*cancelled);
        // Cancelling after mark_operation_completed still reports cancelled, so the cancel flag
        // decides the status before the outcome does.
        coordinator_.cancel_operation_kind(K::cleanup);
    }
    const auto finished = logs.matching({"operation_finished"});
    ASSERT_EQ(finished.size(), 3u);
    // An unmarked ticket finishes as failed at WARN level.
    EXPECT_NE(finished[0].find("WARN"), std::string::npos);
    EXPECT_NE(finished[0].find("operation_finished operation_id=1 operation_kind=cleanup status=failed "
                               "cancelled=false elapsed_ms="),
              std::string::npos)
        << finished[0];
    EXPECT_NE(finished[1].find("INFO"), std::string::npos);
    EXPECT_NE(finished[1].find("status=completed cancelled=false"), std::string::npos) << finished[1];
    EXPECT_NE(finished[2].find("status=cancelled cancelled=true"), std::string::npos) << finished[2];
    // All three tickets ended at the close of their blocks, so none are active.
    EXPECT_EQ(coordinator_.active_count(), 0u);
}

TEST_F(Coordinator, MovedTicketFinishesOnce) {
    test::LogCapture logs;
    {
        auto ticket = coordinator_.begin_operation(K::cleanup);
        ASSERT_TRUE(ticket);
        // Moving out of the result leaves a moved-from ticket that must not finish a second time.
        OperationTicket moved = std::move(ticket).value();
        // A cleanup ticket holds two lock files.
        EXPECT_EQ(moved.lock_files().size(), 2u);
    }
    // Only one finish is logged for the pair of objects.
    EXPECT_EQ(logs.matching({"operation_finished"}).size(), 1u);
}

TEST_F(Coordinator, PoisonedCoordinatorRefusesAndLogs) {
    test::LogCapture logs;
    std::optional<OperationTicket> active;
    {
        auto t = coordinator_.begin_operation(K::cleanup);
        ASSERT_TRUE(t);
        active.emplace(std::move(t).value());
    }
    // Poisoning happens while cleanup id 1 is still active.
    coordinator_.mark_poisoned();

    // Once the coordinator is poisoned, new begins are refused as Unavailable.
    auto refused = coordinator_.begin_operation(K::analysis);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the operation coordinator is temporarily unavailable");
    EXPECT_EQ(refused.error().code, CoreErrorCode::Unavailable);

    // Cancel cannot act on a poisoned coordinator, so it logs a warning with the reason instead.
    coordinator_.cancel_operation_kind(K::cleanup);
    EXPECT_EQ(logs.matching({"WARN", "operation_cancel_failed operation_kind=cleanup reason=coordinator_poisoned"})
                  .size(),
              1u);
    // Ending the active ticket cannot release its slot either, so it logs release_failed for id 1.
    active.reset();
    EXPECT_EQ(logs.matching({"WARN", "operation_release_failed operation_id=1 reason=coordinator_poisoned"}).size(),
              1u);
}

TEST_F(Coordinator, PoisoningWakesQueuedOperations) {
    std::optional<OperationTicket> holder;
    {
        auto t = coordinator_.begin_operation(K::permanent_delete);
        ASSERT_TRUE(t);
        holder.emplace(std::move(t).value());
    }
    auto waiting = begin_queued(K::cleanup, 1);
    // Poisoning wakes the queued cleanup, which fails with the unavailable message instead of
    // waiting for permanent_delete.
    coordinator_.mark_poisoned();
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the operation coordinator is temporarily unavailable");
}

TEST(CoordinatorStorage, BeginBeforeConfigurationFailsAndFreesTheSlot) {
    StorageSlot empty;
    // The slot is never configured, so begin fails on storage paths.
    OperationCoordinator coordinator(empty);
    auto ticket = coordinator.begin_operation(K::cleanup);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error().message, "application storage paths are not configured");
    EXPECT_EQ(ticket.error().code, CoreErrorCode::Unavailable);
    // The failed begin leaves no active operation.
    EXPECT_EQ(coordinator.active_count(), 0u);
    // The slot was released: the kind can be tried again.
    auto again = coordinator.begin_operation(K::cleanup);
    // The second try fails for the same storage reason rather than as a conflict with the first.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "application storage paths are not configured");
}

}  // namespace
}  // namespace sorrelbay::core
