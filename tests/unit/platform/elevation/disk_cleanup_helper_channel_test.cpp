/*
 * Drives elevated disk-cleanup runs through a fake host with its own clock, so launching,
 * listening, waiting, cancelling and logging can be checked without a real privileged process.
 * Each test sets on_launch, usually through launches(), before calling execute() or estimate().
 * The runtime's launcher records the request and its reserved handles, then hands over to
 * on_launch, which creates the worker and queues its replies as connections to the request's port.
 * Afterwards the tests read back the recorded requests, the host's listeners, events and clock,
 * and the captured log lines; that is how waits, timeouts and cleanup are observed.
 */
#include "platform/elevation/disk_cleanup_helper_channel.hpp"

#include <gtest/gtest.h>

#include "platform/elevation/elevation_identity.hpp"
#include "support/log_capture.hpp"
#include "unit/platform/elevation/fake_elevation_host.hpp"

namespace sorrelbay::test::elevation {
namespace {

using namespace sorrelbay::platform;

// Owner pid of every launched worker. Replies default to it, so a reply with any other owner
// exercises the peer check.
constexpr std::uint32_t kWorkerPid = 1000;

// Payloads a well-behaved helper would send: an execution result answers execute() and an estimate
// answers estimate(). Swapping them exercises the mismatch errors.
const HelperPayload kCompleted = HelperExecution{DiskCleanupExecutionStatus::Completed, 1048576, 1048576, 3, 0};
const HelperPayload kReady = HelperEstimate{DiskCleanupAvailability::Ready, 5000, 2, 40};

using LaunchResult = Result<std::unique_ptr<ProcessHandle>, PrivilegedLaunchError>;

// Within one test the host, the records and the log build up across runs. Later runs therefore
// read back() or measure time from a saved value.
class HelperChannelTest : public ::testing::Test {
protected:
    FakeHost host;
    std::vector<DiskCleanupRequest> requests;
    // The handle values each launch was told are the channel's own (copied: the span is the run's).
    std::vector<std::vector<std::uint64_t>> reserved_handles;
    // Must be set before a run reaches the launch. An empty std::function would throw when called,
    // not return a launch result.
    std::function<LaunchResult(const DiskCleanupRequest&)> on_launch;
    // std::get assumes this runtime only issues DiskCleanupRequest. requests.back() is passed on,
    // so on_launch sees the recorded copy.
    DiskCleanupHelperRuntime runtime{host, [this](PrivilegedRequest request, const LaunchContext& context) {
                                         requests.push_back(std::get<DiskCleanupRequest>(request));
                                         reserved_handles.emplace_back(context.reserved_handles.begin(),
                                                                       context.reserved_handles.end());
                                         return on_launch(requests.back());
                                     }};
    // Only the disk_cleanup_helper target at info level is captured, so logged() counts just the
    // channel's own lines.
    LogCapture log{"sorrelbay_platform::disk_cleanup_helper=info"};
    // Replaced on every launch, so it refers to the most recent run's process.
    std::shared_ptr<FakeProcessState> worker;

    // The launched process: it ends at `ends_at`; each reply is (document, arrival, owner).
    struct Reply {
        // Built from the request, so a reply can carry the run's freshly made token.
        std::function<std::string(const DiskCleanupRequest&)> document;
        // Arrival offset on the fake clock, measured from the moment of launch.
        Millis at{0};
        std::uint32_t owner = kWorkerPid;
    };
    // Prepares every later launch the same way until on_launch is replaced. The default ends_at
    // leaves the worker running forever, so only a reply, a timeout or cancellation can end the
    // wait.
    void launches(std::vector<Reply> replies, Millis ends_at = Millis::max()) {
        on_launch = [this, replies, ends_at](const DiskCleanupRequest& request) -> LaunchResult {
            // Each launch gets a new process record with exit code 0, which is what
            // helper_exit_code=0 in the finished line reports.
            worker = host.add_process(kWorkerPid);
            worker->exit_code = 0;
            if (ends_at != Millis::max()) worker->ends_at = host.now() + ends_at;
            for (const auto& reply : replies) {
                // Each reply is a separate connection scheduled at its own time, so several
                // replies arrive in order and can be refused one by one.
                auto connection = host.connect(request.port, reply.owner, host.now() + reply.at);
                connection->incoming.push_back(reply.document(request));
            }
            return LaunchResult(host.handle_of(worker));
        };
    }
    // Correlates the document with the request's own token, giving a reply the channel should
    // accept.
    static Reply reply_with(HelperPayload payload, Millis at = Millis{0}) {
        return Reply{[payload](const DiskCleanupRequest& r) { return disk_cleanup_helper_reply_document(r.token, payload); },
                     at};
    }
    // The launcher reports failure, so no process exists and no wait should happen.
    void fails_launch(PrivilegedLaunchError error) {
        on_launch = [error](const DiskCleanupRequest&) -> LaunchResult { return Unexpected(error); };
    }
    Result<DiskCleanupExecution, PlatformError> execute(util::CancellationCheck check = util::never_cancelled()) {
        return execute_previous_installations_elevated(runtime, check);
    }
    Result<DiskCleanupEstimate, PlatformError> estimate() { return estimate_previous_installations_elevated(runtime); }
    std::size_t logged(std::initializer_list<std::string_view> pieces) const { return log.matching(pieces).size(); }
};

// The reply arrives at 250 ms and the worker exits at 300 ms. elapsed_ms=300 in the finished line
// shows the run also waits for the exit after taking the reply.
TEST_F(HelperChannelTest, EstimateRequestAndResult) {
    launches({reply_with(kReady, Millis{250})}, Millis{300});
    auto result = estimate();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->bytes, 5000U);
    EXPECT_EQ(result->item_count, 2U);
    EXPECT_EQ(result->elapsed_ms, 40U);
    EXPECT_EQ(result->kind, DiskCleanupKind::PreviousInstallations);
    EXPECT_EQ(result->availability, DiskCleanupAvailability::Ready);

    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    EXPECT_FALSE(request.execute);
    // The launch is told the port of the listener this run bound.
    EXPECT_EQ(request.port, host.listeners[0]->port);
    EXPECT_EQ(request.parent_pid, 4321U);
    EXPECT_TRUE(is_token_text(request.token));
    ASSERT_EQ(host.events.size(), 1U);
    // The cancellation event's name embeds the token, which keeps each run's event distinct.
    EXPECT_EQ(host.events[0]->name, "Local\\SorrelBay-DiskCleanup-" + request.token);
    // The launch may not answer with the channel's own handles.
    ASSERT_EQ(reserved_handles.size(), 1U);
    EXPECT_EQ(reserved_handles[0], (std::vector<std::uint64_t>{host.listeners[0]->native, host.events[0]->native}));

    // The listener, the event and the process handle are all released once the run ends.
    EXPECT_TRUE(host.listeners[0]->dropped);
    EXPECT_TRUE(host.events[0]->dropped);
    EXPECT_TRUE(worker->dropped);
    EXPECT_EQ(logged({"windows_disk_cleanup_elevation_requested action=estimate"}), 1U);
    EXPECT_EQ(logged({"windows_disk_cleanup_privileged_scan_finished kind=previous_installations availability=Ready "
                      "bytes=5000 item_count=2 native_elapsed_ms=40"}),
              1U);
    EXPECT_EQ(logged({"windows_disk_cleanup_elevation_finished action=estimate response_ok=true "
                      "cancellation_signalled=false helper_exit_code=0 rejected_connection_count=0 elapsed_ms=300"}),
              1U);
    // The token appears in the request and the event name, yet must never appear in any log line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(request.token), std::string::npos) << line;
}

// The error code comes from the native code and the rejection reason, and mutation_possible copies
// may_have_started. For example, code 13 with may_have_started=true gives OperationFailed with
// mutation_possible=true.
TEST_F(HelperChannelTest, LaunchFailures) {
    struct Case {
        PrivilegedLaunchError error;
        PlatformErrorCode code;
    };
    const Case cases[] = {
        {{1223, false, RejectionReason::Native}, PlatformErrorCode::UserCancelled},
        {{0, false, RejectionReason::ItemChanged}, PlatformErrorCode::ItemChanged},
        {{13, true, RejectionReason::Native}, PlatformErrorCode::OperationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.native_code);
        fails_launch(c.error);
        auto result = execute();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Windows privileged process launch failed");
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().mutation_possible, c.error.may_have_started);
        // The event, created before the launch, is still released when the launch fails.
        EXPECT_TRUE(host.events.back()->dropped);
    }
    // No wait took place.
    EXPECT_EQ(host.now_value(), host.start_time());
    // The finished line belongs only to runs that reached the wait.
    EXPECT_EQ(logged({"windows_disk_cleanup_elevation_finished"}), 0U);
}

// With no reply and no exit, the estimate waits exactly kEstimateReplyLimit of fake time, which
// the log shows as elapsed_ms=900000. It then sets the event once and reports a timeout. An
// estimate changes nothing, so mutation_possible stays false.
TEST_F(HelperChannelTest, SilentEstimateTimesOut) {
    launches({});
    auto result = estimate();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "disk cleanup helper response timed out");
    EXPECT_EQ(result.error().code, PlatformErrorCode::OperationFailed);
    EXPECT_FALSE(result.error().mutation_possible);
    EXPECT_EQ(host.events[0]->set_count, 1);
    EXPECT_EQ(host.now_value() - host.start_time(), kEstimateReplyLimit);
    EXPECT_EQ(logged({"response_ok=false", "elapsed_ms=900000"}), 1U);
}

// The reply arrives at 20 minutes 50 ms, later than the estimate limit, yet an execution accepts
// it. During the wait four waiting lines are logged: one at elapsed_ms=300000, one at 1200000.
TEST_F(HelperChannelTest, LongExecutionHeartbeatsAndIsAccepted) {
    launches({reply_with(kCompleted, Millis{20 * 60'000 + 50})}, Millis{20 * 60'000 + 100});
    auto result = execute();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status, DiskCleanupExecutionStatus::Completed);
    EXPECT_EQ(result->released_bytes, 1048576U);
    EXPECT_EQ(result->affected_item_count, 3U);
    EXPECT_EQ(result->kind, DiskCleanupKind::PreviousInstallations);
    EXPECT_EQ(logged({"windows_disk_cleanup_elevation_waiting action=execute helper_running=true"}), 4U);
    EXPECT_EQ(logged({"elapsed_ms=300000"}), 1U);
    EXPECT_EQ(logged({"elapsed_ms=1200000"}), 1U);
    EXPECT_EQ(logged({"windows_disk_cleanup_privileged_execution_finished kind=previous_installations "
                      "status=Completed bytes_expected=1048576 released_bytes=1048576 affected_item_count=3 "
                      "failed_item_count=0"}),
              1U);
}

// Three connections are refused before the fourth is taken: a different token, a peer owned by pid
// 4444 rather than the worker, and truncated JSON. Each refusal is counted and the wait continues,
// giving rejected_connection_count=3.
TEST_F(HelperChannelTest, RefusedRepliesAreCountedUntilOneIsAccepted) {
    Reply wrong_token{[](const DiskCleanupRequest&) {
                          return disk_cleanup_helper_reply_document(std::string(64, 'f'), kCompleted);
                      },
                      Millis{100}};
    Reply other_process = reply_with(kCompleted, Millis{200});
    other_process.owner = 4444;
    Reply garbage{[](const DiskCleanupRequest&) { return std::string("{\"protocol\":"); }, Millis{300}};
    launches({wrong_token, other_process, garbage, reply_with(kCompleted, Millis{400})});
    auto result = execute();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(logged({"response_ok=true", "rejected_connection_count=3"}), 1U);
}

// Covers a worker that exits at the same instant it replies, one that exits with no reply, one
// whose last reply is refused, and one that cannot be waited on.
TEST_F(HelperChannelTest, ProcessEndRules) {
    // Ends right after writing: the last accept still takes the reply.
    launches({reply_with(kCompleted, Millis{50})}, Millis{50});
    EXPECT_TRUE(execute().has_value());

    // Ends without a reply.
    for (const bool is_execute : {true, false}) {
        launches({}, Millis{250});
        const std::string message = is_execute ? execute().error().message : estimate().error().message;
        EXPECT_EQ(message, "disk cleanup helper exited without a response");
    }
    // After a silent exit, an execution reports mutation_possible=true because the helper was
    // asked to execute. An estimate reports false.
    launches({}, Millis{250});
    EXPECT_TRUE(execute().error().mutation_possible);
    launches({}, Millis{250});
    EXPECT_FALSE(estimate().error().mutation_possible);

    // A refused reply in the last accept ends the run with the reader's error.
    launches({Reply{[](const DiskCleanupRequest&) { return disk_cleanup_helper_reply_document("x", kCompleted); },
                    Millis{50}}},
             Millis{50});
    // The token "x" fails correlation. With the worker gone there is no later connection to wait
    // for, so this correlation error is what the run returns.
    auto refused = execute();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, kHelperReplyCorrelationFailed);
    EXPECT_TRUE(refused.error().mutation_possible);

    // A process that cannot be waited on.
    launches({});
    // Wraps the launch that launches() prepared, then marks the process it created as failing its
    // wait.
    on_launch = [this, previous = on_launch](const DiskCleanupRequest& request) {
        auto launched = previous(request);
        worker->wait_fails = true;
        return launched;
    };
    EXPECT_EQ(estimate().error().message, "disk cleanup helper process wait failed");
}

// Cancellation turns true after 1000 ms of fake time. The event is set once, and the helper's
// Cancelled reply at 5000 ms is still taken as the result. asked <= 12 caps how often the check is
// polled during the run.
TEST_F(HelperChannelTest, CancellationSetsTheEventOnceAndTakesTheReply) {
    const HelperPayload cancelled = HelperExecution{DiskCleanupExecutionStatus::Cancelled, 10, 0, 0, 0};
    launches({reply_with(cancelled, Millis{5000})}, Millis{5100});
    int asked = 0;
    auto result = execute([&] {
        ++asked;
        return host.now_value() - host.start_time() >= Millis{1000};
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status, DiskCleanupExecutionStatus::Cancelled);
    EXPECT_EQ(host.events[0]->set_count, 1);
    EXPECT_EQ(logged({"windows_disk_cleanup_elevation_cancellation_requested action=execute"}), 1U);
    EXPECT_EQ(logged({"cancellation_signalled=true"}), 1U);
    EXPECT_LE(asked, 12);
}

// Cancellation is always requested and the worker neither replies nor exits. The run gives up
// within kCancellationGrace plus 200 ms and reports that the helper did not stop.
TEST_F(HelperChannelTest, WaitsAreBoundedAfterCancellationAndOverall) {
    launches({});
    auto ignored = execute([] { return true; });
    ASSERT_FALSE(ignored.has_value());
    EXPECT_EQ(ignored.error().message, "disk cleanup helper did not stop after cancellation");
    EXPECT_TRUE(ignored.error().mutation_possible);
    EXPECT_LE(host.now_value() - host.start_time(), kCancellationGrace + Millis{200});

    // The second run is timed from here because the clock keeps the time the first run used.
    const auto before = host.now_value();
    launches({});
    auto silent = execute();
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error().message, "disk cleanup helper response timed out");
    EXPECT_TRUE(silent.error().mutation_possible);
    // A timed-out execution also sets its event once before giving up. mutation_possible is true
    // because an execution was asked for.
    EXPECT_EQ(host.events.back()->set_count, 1);
    EXPECT_EQ(host.now_value() - before, kExecutionReplyLimit);
}

// A well-formed reply of the wrong kind is refused with InvalidData, and mutation_possible follows
// the requested action: true for execute, false for estimate. A helper error payload maps its own
// code to the platform code, with mutation_possible false even for execute.
TEST_F(HelperChannelTest, PayloadsTheFlowDidNotAskFor) {
    launches({reply_with(kReady)});
    auto execution = execute();
    ASSERT_FALSE(execution.has_value());
    EXPECT_EQ(execution.error().message, "disk cleanup helper returned an unexpected execution response");
    EXPECT_EQ(execution.error().code, PlatformErrorCode::InvalidData);
    EXPECT_TRUE(execution.error().mutation_possible);

    launches({reply_with(kCompleted)});
    auto estimated = estimate();
    ASSERT_FALSE(estimated.has_value());
    EXPECT_EQ(estimated.error().message, "disk cleanup helper returned an unexpected estimate response");
    EXPECT_FALSE(estimated.error().mutation_possible);

    for (const auto code : {HelperErrorCode::OperationFailed, HelperErrorCode::InvalidData}) {
        launches({reply_with(HelperError{code})});
        auto failed = execute();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message, "disk cleanup helper failed");
        EXPECT_EQ(failed.error().code, code == HelperErrorCode::InvalidData ? PlatformErrorCode::InvalidData
                                                                              : PlatformErrorCode::OperationFailed);
        EXPECT_FALSE(failed.error().mutation_possible);
    }
    EXPECT_EQ(logged({"response_ok=false"}), 2U);
}

// One on_launch serves two estimates, yet each run binds its own port, makes its own token and
// names its own event.
TEST_F(HelperChannelTest, EveryRunHasItsOwnChannel) {
    launches({reply_with(kReady)});
    ASSERT_TRUE(estimate().has_value());
    ASSERT_TRUE(estimate().has_value());
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_NE(requests[0].port, requests[1].port);
    EXPECT_NE(requests[0].token, requests[1].token);
    EXPECT_NE(host.events[0]->name, host.events[1]->name);
}

// When a listener set-up step fails, its context is prefixed to the message and PermissionDenied
// becomes AccessDenied. Nothing was launched, so mutation_possible is false.
TEST_F(HelperChannelTest, ChannelSetUpFailures) {
    const IoError denied = IoError::from_kind(IoErrorKind::PermissionDenied, "denied");
    const std::pair<ListenerStep, std::string_view> steps[] = {
        {ListenerStep::Bind, "bind disk cleanup helper response channel: "},
        {ListenerStep::Configure, "configure disk cleanup helper response channel: "},
        {ListenerStep::Resolve, "resolve disk cleanup helper response channel: "},
    };
    for (const auto& [step, context] : steps) {
        host.bind_error = ListenerError{step, denied};
        auto result = execute();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message.rfind(context, 0), 0U) << result.error().message;
        EXPECT_EQ(result.error().code, PlatformErrorCode::AccessDenied);
        EXPECT_FALSE(result.error().mutation_possible);
    }
    host.bind_error.reset();
    host.event_error = IoError::from_kind(IoErrorKind::AlreadyExists, "exists");
    // Event creation fails before the launcher is called, which is why no request is recorded even
    // though on_launch is empty here.
    auto no_event = execute();
    ASSERT_FALSE(no_event.has_value());
    EXPECT_EQ(no_event.error().message, "create disk cleanup helper cancellation event failed");
    EXPECT_TRUE(requests.empty());

    host.event_error.reset();
    launches({});
    // Cleared so that back() below is the listener this run creates.
    host.listeners.clear();
    on_launch = [this, previous = on_launch](const DiskCleanupRequest& request) {
        auto launched = previous(request);
        // Set after the launch, so the failure hits the first accept. The event also refuses to be
        // set, yet the run reports the accept error.
        host.listeners.back()->accept_error = IoError::from_kind(IoErrorKind::ConnectionReset, "reset");
        host.events.back()->set_fails = true;
        return launched;
    };
    auto accept_failed = execute();
    ASSERT_FALSE(accept_failed.has_value());
    EXPECT_EQ(accept_failed.error().message.rfind("accept disk cleanup helper response: ", 0), 0U);
    EXPECT_TRUE(accept_failed.error().mutation_possible);
}

// Cancellation is requested but the event cannot be set, so the run ends with that error instead
// of waiting on a worker that never exits.
TEST_F(HelperChannelTest, EventThatCannotBeSetEndsTheWait) {
    launches({});
    on_launch = [this, previous = on_launch](const DiskCleanupRequest& request) {
        auto launched = previous(request);
        host.events.back()->set_fails = true;
        return launched;
    };
    auto result = execute([] { return true; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "signal disk cleanup helper cancellation failed");
    EXPECT_TRUE(result.error().mutation_possible);
}

}  // namespace
}  // namespace sorrelbay::test::elevation
