/*
 * Runs one privileged disk-cleanup request for previous Windows installations from the requesting
 * side, and turns its reply into an estimate or execution result. HelperRun::run first opens a
 * loopback listener, draws a random token and creates a cancellation event named after that token.
 * It then launches the process through the runtime's launcher and polls in wait() for a reply
 * connection, while watching the time limits, the caller's cancellation and the end of the
 * process. A reply is taken only from a connection whose peer is the launched process, and only
 * after it is read to its end and checked against the token; failed replies are counted and the
 * wait goes on. The two public entry points unwrap the payload variant, log it and map helper
 * errors to PlatformError.
 */
#include "platform/elevation/disk_cleanup_helper_channel.hpp"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/logger.hpp"
#include "platform/elevation/elevation_identity.hpp"

namespace sorrelbay::platform::elevation {

namespace {

// Logged as the helper exit code when the process reports none.
constexpr std::uint32_t kUnknownExitCode = 4294967295U;
// Serves both as the initial reservation of the reply string and as the size of each receive
// chunk.
constexpr std::size_t kReplyBufferStart = 1024;

using HelperResult = Result<HelperPayload, PlatformError>;

// Maps the availability to its log word by enum position; a value past the four names logs as
// Limited.
std::string_view availability_log_name(DiskCleanupAvailability availability) noexcept {
    static constexpr std::array<std::string_view, 4> kNames = {"Ready", "NotApplicable", "Limited",
                                                               "ElevationRequired"};
    const auto index = static_cast<std::size_t>(availability);
    return index < kNames.size() ? kNames[index] : "Limited";
}

// The same positional lookup for execution status; a value past the five names logs as Failed.
std::string_view status_log_name(DiskCleanupExecutionStatus status) noexcept {
    static constexpr std::array<std::string_view, 5> kNames = {"Completed", "Partial", "VerificationFailed", "Failed",
                                                               "Cancelled"};
    const auto index = static_cast<std::size_t>(status);
    return index < kNames.size() ? kNames[index] : "Failed";
}

void log_event(log::Event event) {
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupHelperLogTarget, std::move(event).text());
}

// Builds the error text with OperationFailed unless the caller names another code.
PlatformError failure(std::string_view message, PlatformErrorCode code = PlatformErrorCode::OperationFailed) {
    return PlatformError(std::string(message), code);
}

// Picks the context text for the failed step; Resolve and any step not listed share the resolve
// wording.
PlatformError listener_failure(const ListenerError& error) {
    switch (error.step) {
        case ListenerStep::Bind: return io_error_with_context("bind disk cleanup helper response channel", error.error);
        case ListenerStep::Configure:
            return io_error_with_context("configure disk cleanup helper response channel", error.error);
        case ListenerStep::Resolve: break;
    }
    return io_error_with_context("resolve disk cleanup helper response channel", error.error);
}

// An ItemChanged rejection takes precedence over the native code. Only a native code equal to
// kCodeCancelled becomes UserCancelled, and anything else is OperationFailed. mutation_possible
// copies may_have_started, so a launch that may have begun the process is reported as possibly
// having changed something.
PlatformError launch_failure(const PrivilegedLaunchError& error) {
    PlatformErrorCode code = PlatformErrorCode::OperationFailed;
    if (error.reason == RejectionReason::ItemChanged) {
        code = PlatformErrorCode::ItemChanged;
    } else if (error.native_code == kCodeCancelled) {
        code = PlatformErrorCode::UserCancelled;
    }
    PlatformError result("Windows privileged process launch failed", code);
    result.mutation_possible = error.may_have_started;
    return result;
}

// A false return from set() is the only failure.
Result<void, PlatformError> signal_disk_cleanup_cancellation(CancelEvent& event) {
    if (!event.set()) return Unexpected(failure("signal disk cleanup helper cancellation failed"));
    return {};
}

// Bytes until the peer ends the stream or `limit` bytes have arrived.
Result<std::string, IoError> read_stream_to_end_with_limit(ElevationByteStream& stream, std::size_t limit) {
    // Each receive asks for at most the room left, so the result never exceeds limit; with limit
    // 1025 and 1024-byte chunks, the second receive asks for 1 byte. An interrupted receive is
    // retried and zero bytes means the peer closed. min(received, want) keeps a larger reported
    // count from appending past the chunk.
    std::string bytes;
    bytes.reserve(kReplyBufferStart);
    std::vector<char> chunk(kReplyBufferStart);
    while (bytes.size() < limit) {
        const std::size_t want = std::min(chunk.size(), limit - bytes.size());
        auto received = stream.receive(chunk.data(), want);
        if (!received) {
            if (received.error().kind() == IoErrorKind::Interrupted) continue;
            return Unexpected(std::move(received).error());
        }
        if (*received == 0) break;
        bytes.append(chunk.data(), std::min(*received, want));
    }
    return bytes;
}

// Holds the state of one request from launch to reply; run() fills token_, listener_, event_ and
// process_ in that order before wait() and the private helpers use them.
class HelperRun {
public:
    HelperRun(DiskCleanupHelperRuntime& runtime, DiskCleanupHelperAction action,
              const util::CancellationCheck& cancellation)
        : host_(runtime.host), runtime_(runtime), action_(action), cancellation_(cancellation) {}

    HelperResult run() {
        // The listener, token and event are all obtained before launch, and any failure returns
        // first, so no process starts without a reply channel and a cancellation event.
        auto listener = host_.bind_loopback_listener();
        if (!listener) return Unexpected(listener_failure(listener.error()));
        auto random = host_.random_bytes();
        if (!random) return Unexpected(io_error_with_context("draw disk cleanup helper reply token", random.error()));
        token_ = token_text(*random);
        // The event name carries the token, which ties the event to this request's reply token.
        auto event = host_.create_cancel_event(std::string(kCancelEventPrefix) + token_);
        if (!event) return Unexpected(failure("create disk cleanup helper cancellation event failed"));
        event_ = std::move(*event);
        listener_ = std::move(*listener);

        log_event(log::Event("windows_disk_cleanup_elevation_requested").raw("action", action_word()));
        // The request carries whether to execute, the listener's port, this process's id and the
        // same token the reply must echo back.
        DiskCleanupRequest request{execute(), listener_->port(), token_, host_.current_process_id()};
        // The native values of the listener and the event go to the launcher alongside the
        // cancellation check.
        const std::array<std::uint64_t, 2> ours = {listener_->native_value(), event_->native_value()};
        auto launched = runtime_.launch(PrivilegedRequest(std::move(request)), LaunchContext{ours, cancellation_});
        if (!launched) return Unexpected(launch_failure(launched.error()));
        process_ = std::move(*launched);
        // A process without an id leaves 0, and that is the pid take_reply checks peers against.
        process_pid_ = process_->process_id().value_or(0);

        HelperResult outcome = wait();
        // The exit code is read after the wait but before reset() releases the handle, so it can
        // be logged below.
        const std::uint32_t exit_code = process_->exit_code().value_or(kUnknownExitCode);
        process_.reset();
        // A transport success that carries a HelperError still logs response_ok as false.
        const bool response_ok = outcome && !std::holds_alternative<HelperError>(*outcome);
        log_event(log::Event("windows_disk_cleanup_elevation_finished")
                      .raw("action", action_word())
                      .field("response_ok", response_ok)
                      .field("cancellation_signalled", cancellation_signalled_)
                      .field("helper_exit_code", exit_code)
                      .field("rejected_connection_count", rejected_)
                      .field("elapsed_ms", elapsed()));
        // Every failed execution outcome, whatever ended it, leaves here with mutation_possible
        // set.
        if (!outcome && execute()) outcome.error().mutation_possible = true;
        return outcome;
    }

private:
    bool execute() const noexcept { return action_ == DiskCleanupHelperAction::Execute; }
    std::string_view action_word() const noexcept { return disk_cleanup_helper_action_word(action_); }
    std::uint64_t elapsed() { return elapsed_ms(wait_start_, host_.now()); }

    // A reply connection counts only when the launched process holds its other end.
    HelperResult take_reply(std::unique_ptr<LoopbackConnection> connection) {
        // Checks the connection's peer against the launched process id before reading anything; a
        // mismatch is an error that wait() counts as a rejected connection.
        if (auto peer = connection->verify_peer(process_pid_); !peer) {
            return Unexpected(io_error_with_context("verify disk cleanup helper response", peer.error()));
        }
        return read_disk_cleanup_helper_response(std::move(connection), token_);
    }

    // Called once the process has ended. A reply connection already queued is still taken, and an
    // empty queue (WouldBlock) means the process ended without replying.
    HelperResult after_exit() {
        auto accepted = listener_->accept();
        if (accepted) return take_reply(std::move(*accepted));
        if (accepted.error().kind() == IoErrorKind::WouldBlock) {
            return Unexpected(failure("disk cleanup helper exited without a response"));
        }
        return Unexpected(io_error_with_context("accept completed disk cleanup helper response", accepted.error()));
    }

    // On success, records the flag and the time. The grace period in wait() is measured from
    // signalled_at_, and the flag keeps the event from being set twice.
    std::optional<PlatformError> signal_cancellation() {
        if (auto ok = signal_disk_cleanup_cancellation(*event_); !ok) return std::move(ok).error();
        cancellation_signalled_ = true;
        signalled_at_ = host_.now();
        return std::nullopt;
    }

    // Each pass polls accept, then checks the reply time limit, the caller's cancellation and the
    // grace period, logs a heartbeat for executions, and finally waits kProcessWaitStep on the
    // process.
    HelperResult wait() {
        wait_start_ = host_.now();
        auto next_heartbeat = kHeartbeatInterval;
        while (true) {
            auto accepted = listener_->accept();
            if (accepted) {
                auto reply = take_reply(std::move(*accepted));
                if (reply) return reply;
                // A connection that fails verification or the reply checks does not end the wait;
                // the count saturates at the uint32 maximum instead of wrapping.
                if (rejected_ < std::numeric_limits<std::uint32_t>::max()) ++rejected_;
            } else if (accepted.error().kind() != IoErrorKind::WouldBlock) {
                return Unexpected(io_error_with_context("accept disk cleanup helper response", accepted.error()));
            }

            // Elapsed time runs from wait_start_, so the limit is 900,000 ms (15 minutes) for an
            // estimate and four hours for an execution.
            const auto waited = host_.now() - wait_start_;
            const auto limit = execute() ? kExecutionReplyLimit : kEstimateReplyLimit;
            // On timeout the event is set once if it was not already, and the run fails as timed
            // out either way.
            if (waited >= limit) {
                if (!cancellation_signalled_) {
                    if (auto error = signal_cancellation()) return Unexpected(std::move(*error));
                }
                return Unexpected(failure("disk cleanup helper response timed out"));
            }
            // Caller cancellation is acted on only once: the event is set and logged, and the loop
            // keeps polling so the process can still reply within the grace period.
            if (!cancellation_signalled_ && util::is_cancellation_requested(cancellation_)) {
                if (auto error = signal_cancellation()) return Unexpected(std::move(*error));
                log_event(log::Event("windows_disk_cleanup_elevation_cancellation_requested")
                              .raw("action", action_word())
                              .field("elapsed_ms", elapsed()));
            }
            // With the 60,000 ms grace, an event set at 10 s elapsed fails the run at 70 s if
            // neither a reply nor an exit came first.
            if (cancellation_signalled_ && host_.now() - signalled_at_ >= kCancellationGrace) {
                return Unexpected(failure("disk cleanup helper did not stop after cancellation"));
            }
            // Only executions log heartbeats. next_heartbeat moves one interval per log, so a pass
            // at 650,000 ms with next_heartbeat at 300,000 logs, and the following pass logs again
            // for 600,000.
            if (execute() && waited >= next_heartbeat) {
                log_event(log::Event("windows_disk_cleanup_elevation_waiting")
                              .raw("action", "execute")
                              .raw("helper_running", "true")
                              .field("elapsed_ms", elapsed()));
                next_heartbeat += kHeartbeatInterval;
            }
            // The reply poll at the top of each pass runs before every process wait, and
            // after_exit polls once more, so a reply sent just before the process ends is still
            // taken.
            switch (process_->wait(kProcessWaitStep)) {
                case ProcessWait::Running: continue;
                case ProcessWait::Ended: return after_exit();
                case ProcessWait::Failed: return Unexpected(failure("disk cleanup helper process wait failed"));
            }
        }
    }

    ElevationHost& host_;
    DiskCleanupHelperRuntime& runtime_;
    DiskCleanupHelperAction action_;
    const util::CancellationCheck& cancellation_;
    std::string token_;
    std::unique_ptr<LoopbackListener> listener_;
    std::unique_ptr<CancelEvent> event_;
    std::unique_ptr<ProcessHandle> process_;
    std::uint32_t process_pid_ = 0;
    std::chrono::steady_clock::time_point wait_start_{};
    std::chrono::steady_clock::time_point signalled_at_{};
    bool cancellation_signalled_ = false;
    std::uint32_t rejected_ = 0;
};

// Only InvalidData carries over; every other helper code becomes OperationFailed.
PlatformError helper_failed(HelperErrorCode code) {
    return failure("disk cleanup helper failed", code == HelperErrorCode::InvalidData
                                                     ? PlatformErrorCode::InvalidData
                                                     : PlatformErrorCode::OperationFailed);
}

}  // namespace

// Reading one byte past kHelperReplyLimit lets accept_disk_cleanup_helper_reply tell an oversized
// reply from one exactly at the limit. The connection is closed before decoding starts.
Result<HelperPayload, PlatformError> read_disk_cleanup_helper_response(std::unique_ptr<LoopbackConnection> connection,
                                                                       std::string_view token) {
    if (auto ok = connection->make_blocking(kReplyReadTimeout, std::nullopt); !ok) {
        return Unexpected(io_error_with_context("configure disk cleanup helper response", ok.error()));
    }
    auto received = read_stream_to_end_with_limit(*connection, kHelperReplyLimit + 1);
    connection.reset();
    if (!received) return Unexpected(io_error_with_context("read disk cleanup helper response", received.error()));
    return accept_disk_cleanup_helper_reply(*received, token);
}

Result<HelperPayload, PlatformError> run_disk_cleanup_helper(DiskCleanupHelperRuntime& runtime,
                                                             DiskCleanupHelperAction action,
                                                             const util::CancellationCheck& cancellation) {
    return HelperRun(runtime, action, cancellation).run();
}

// Runs with no cancellation, so an estimate ends only by a reply, a process exit, a failure or the
// 15-minute limit. A HelperError becomes helper_failed, and an execution payload in its place is
// InvalidData.
Result<DiskCleanupEstimate, PlatformError> estimate_previous_installations_elevated(DiskCleanupHelperRuntime& runtime) {
    auto payload = run_disk_cleanup_helper(runtime, DiskCleanupHelperAction::Estimate, util::never_cancelled());
    if (!payload) return Unexpected(std::move(payload).error());
    if (const auto* error = std::get_if<HelperError>(&*payload)) return Unexpected(helper_failed(error->code));
    const auto* estimate = std::get_if<HelperEstimate>(&*payload);
    if (estimate == nullptr) {
        return Unexpected(
            failure("disk cleanup helper returned an unexpected estimate response", PlatformErrorCode::InvalidData));
    }
    log_event(log::Event("windows_disk_cleanup_privileged_scan_finished")
                  .raw("kind", "previous_installations")
                  .raw("availability", availability_log_name(estimate->availability))
                  .field("bytes", estimate->bytes)
                  .field("item_count", estimate->item_count)
                  .field("native_elapsed_ms", estimate->elapsed_ms));
    return DiskCleanupEstimate{estimate->bytes, estimate->item_count, estimate->elapsed_ms,
                               DiskCleanupKind::PreviousInstallations, estimate->availability};
}

// Unwraps an execution the same way, under the caller's cancellation. A payload of the wrong kind
// is also marked mutation_possible, as with every other failed execution.
Result<DiskCleanupExecution, PlatformError> execute_previous_installations_elevated(
    DiskCleanupHelperRuntime& runtime, const util::CancellationCheck& cancellation) {
    auto payload = run_disk_cleanup_helper(runtime, DiskCleanupHelperAction::Execute, cancellation);
    if (!payload) return Unexpected(std::move(payload).error());
    if (const auto* error = std::get_if<HelperError>(&*payload)) return Unexpected(helper_failed(error->code));
    const auto* execution = std::get_if<HelperExecution>(&*payload);
    if (execution == nullptr) {
        PlatformError unexpected =
            failure("disk cleanup helper returned an unexpected execution response", PlatformErrorCode::InvalidData);
        unexpected.mutation_possible = true;
        return Unexpected(std::move(unexpected));
    }
    log_event(log::Event("windows_disk_cleanup_privileged_execution_finished")
                  .raw("kind", "previous_installations")
                  .raw("status", status_log_name(execution->status))
                  .field("bytes_expected", execution->bytes_expected)
                  .field("released_bytes", execution->released_bytes)
                  .field("affected_item_count", execution->affected_item_count)
                  .field("failed_item_count", execution->failed_item_count));
    return DiskCleanupExecution{execution->bytes_expected,      execution->released_bytes,
                                execution->affected_item_count, execution->failed_item_count,
                                DiskCleanupKind::PreviousInstallations, execution->status};
}

}  // namespace sorrelbay::platform::elevation
