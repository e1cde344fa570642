/*
 * Keeps one elevated helper session per slot and sends privileged launch requests over it.
 * launch_privileged_process holds the slot's lock for the whole call. It rejects a poisoned slot,
 * health-checks any held session with a ping and drops it on failure, runs Authorisation when no
 * session is left, and then passes the session to send_launch. Authorisation starts the helper
 * elevated with a fresh random token and accepts loopback connections until the helper's process
 * delivers a matching hello. It then packages the connection, reader and process handle as an
 * OpenElevationSession. send_launch discards the session whenever a launch answer is lost or
 * cannot be trusted, so the next call authorises again.
 */
#include "platform/elevation/elevation_session.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/constant_time.hpp"
#include "base/logger.hpp"
#include "platform/elevation/elevation_identity.hpp"

namespace sorrelbay::platform::elevation {

// Member order matters: reader refers to *connection, and members are destroyed in reverse order,
// so the reader goes before the connection it reads.
struct OpenElevationSession {
    std::string session_id;
    std::unique_ptr<LoopbackConnection> connection;
    std::unique_ptr<ElevationLineReader> reader;
    std::unique_ptr<ProcessHandle> helper;
    std::uint32_t helper_pid = 0;
    std::uint32_t own_pid = 0;
    // Starts at 1 and grows by one per launch, failed launches included, so each request id is new
    // within its session.
    std::uint64_t next_request_id = 1;
};

// Reaches the slot's private lock, poison flag and session for the code in this file.
struct ElevationSessionAccess {
    static std::mutex& mutex(ElevationSessionSlot& slot) { return slot.mutex_; }
    static bool& poisoned(ElevationSessionSlot& slot) { return slot.poisoned_; }
    static std::unique_ptr<OpenElevationSession>& session(ElevationSessionSlot& slot) { return slot.session_; }
};

ElevationSessionSlot::ElevationSessionSlot() = default;
ElevationSessionSlot::~ElevationSessionSlot() = default;

bool ElevationSessionSlot::holds_session() {
    // Takes the same lock as launches, so it blocks while a launch holds the slot.
    std::lock_guard<std::mutex> lock(mutex_);
    return session_ != nullptr;
}

namespace {

// This is also the value native_code_of_io_error falls back to, and a poisoned slot reports it.
constexpr std::uint32_t kCodeBrokenPipe = 109;
constexpr std::uint32_t kCodeTimeout = 1460;

using Clock = std::chrono::steady_clock;
using LaunchResult = Result<std::unique_ptr<ProcessHandle>, PrivilegedLaunchError>;

PrivilegedLaunchError native_failure(std::uint32_t code, bool may_have_started = false) {
    return PrivilegedLaunchError{code, may_have_started, RejectionReason::Native};
}

void log_event(log::Level level, log::Event event) {
    SORRELBAY_LOG(level, kElevationLogTarget, std::move(event).text());
}

// Holds the slot's lock; a thread that leaves it by an exception poisons the slot for good.
class SlotLock {
public:
    // Counts the exceptions already in flight, so the destructor can tell whether this scope
    // itself is being unwound by a new one.
    explicit SlotLock(ElevationSessionSlot& slot)
        : slot_(slot), lock_(ElevationSessionAccess::mutex(slot)), exceptions_(std::uncaught_exceptions()) {}
    ~SlotLock() {
        // The flag is set before lock_ is destroyed, so it is written while the mutex is still
        // held. Nothing in this file ever clears it.
        if (std::uncaught_exceptions() > exceptions_) ElevationSessionAccess::poisoned(slot_) = true;
    }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

private:
    ElevationSessionSlot& slot_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

// A ping answered by a pong, with the helper still running.
bool session_is_healthy(OpenElevationSession& session) {
    // The process check comes first, so a helper that has exited costs no write. Any reply other
    // than pong, such as a stale launch answer, counts as unhealthy.
    if (session.helper->wait(Millis{0}) != ProcessWait::Running) return false;
    if (!write_elevation_request(*session.connection, PingRequest{})) return false;
    auto response = read_elevation_response(*session.reader);
    return response && std::holds_alternative<PongResponse>(*response);
}

class Authorisation {
public:
    Authorisation(ElevationHost& host, std::string_view capability, const LaunchContext& context)
        : host_(host), capability_(capability), context_(context) {}

    Result<std::unique_ptr<OpenElevationSession>, PrivilegedLaunchError> run() {
        // start_ is the origin of every elapsed_ms value this authorisation logs.
        start_ = host_.now();
        auto listener = host_.bind_loopback_listener();
        // Listener and random-byte failures return before any log event is written.
        if (!listener) return Unexpected(native_failure(native_code_of_io_error(listener.error().error)));
        auto random = host_.random_bytes();
        if (!random) return Unexpected(native_failure(native_code_of_io_error(random.error())));
        // The token goes only into the helper's argument line and the hello comparison; logs carry
        // the session id derived from it.
        token_ = token_text(*random);
        session_id_ = elevation_session_id(token_);
        log_event(log::Level::Info, log::Event("windows_elevation_authorization_requested")
                                        .raw("session_id", session_id_)
                                        .raw("capability", capability_));

        auto self = host_.current_process();
        // current_process and start_elevated report a native code, which start_failed logs as
        // cancelled or failed.
        if (!self) return start_failed(self.error());
        // The helper receives our pid and creation time along with the port and token.
        auto helper = host_.start_elevated(self->executable, helper_argument_line((*listener)->port(), token_,
                                                                                  self->pid, self->creation_time));
        if (!helper) return start_failed(helper.error());
        // The pid the system reports for the started process; 0 when it cannot say, which no
        // table row is ever matched against.
        const std::uint32_t helper_pid = (*helper)->process_id().value_or(0);

        // The connection and its reader travel together because the reader may already hold bytes
        // read from that connection.
        auto connection = await_hello(**listener, **helper, helper_pid);
        if (!connection) return Unexpected(std::move(connection).error());
        // Every later read on the session, the health-check ping included, uses kSessionIoTimeout.
        if (auto ok = connection->first->set_read_timeout(kSessionIoTimeout); !ok) {
            return Unexpected(native_failure(native_code_of_io_error(ok.error())));
        }
        log_event(log::Level::Info, log::Event("windows_elevation_authorization_finished")
                                        .raw("session_id", session_id_)
                                        .raw("capability", capability_)
                                        .raw("status", "ready")
                                        .field("helper_pid", helper_pid)
                                        .field("elapsed_ms", elapsed()));
        auto session = std::make_unique<OpenElevationSession>();
        session->session_id = session_id_;
        session->connection = std::move(connection->first);
        session->reader = std::move(connection->second);
        session->helper = std::move(*helper);
        session->helper_pid = helper_pid;
        session->own_pid = self->pid;
        return session;
    }

private:
    using Accepted = std::pair<std::unique_ptr<LoopbackConnection>, std::unique_ptr<ElevationLineReader>>;

    std::uint64_t elapsed() { return elapsed_ms(start_, host_.now()); }

    // The status is "cancelled" only when the code equals kCodeCancelled, whichever step produced
    // the code.
    Unexpected<PrivilegedLaunchError> start_failed(std::uint32_t code) {
        log_event(log::Level::Info, log::Event("windows_elevation_authorization_finished")
                                        .raw("session_id", session_id_)
                                        .raw("capability", capability_)
                                        .raw("status", code == kCodeCancelled ? "cancelled" : "failed")
                                        .field("native_code", code)
                                        .field("elapsed_ms", elapsed()));
        return Unexpected(native_failure(code));
    }

    Unexpected<PrivilegedLaunchError> handshake_failed() {
        log_event(log::Level::Warn, log::Event("windows_elevation_authorization_finished")
                                        .raw("session_id", session_id_)
                                        .raw("capability", capability_)
                                        .raw("status", "handshake_failed")
                                        .field("elapsed_ms", elapsed()));
        // A helper that never delivered a valid hello reports the timeout code, whether the time
        // limit passed or the helper exited.
        return Unexpected(native_failure(kCodeTimeout));
    }

    bool hello_matches(const HelloResponse& hello) const {
        // The token is compared in constant time, so the comparison's duration does not depend on
        // how much of it matches.
        return hello.protocol == kElevationProtocolWord && util::constant_time_equal(hello.token, token_);
    }

    // Accepts connections until one from the helper process delivers the right hello.
    Result<Accepted, PrivilegedLaunchError> await_hello(LoopbackListener& listener, ProcessHandle& helper,
                                                        std::uint32_t helper_pid) {
        const auto wait_start = host_.now();
        while (true) {
            // Each round checks, in order, the overall deadline, that the helper is still running
            // and cancellation, and only then accepts once. The deadline counts from the start of
            // this wait, not from the start of run.
            if (host_.now() - wait_start >= kHelperConnectLimit) return handshake_failed();
            if (helper.wait(Millis{0}) != ProcessWait::Running) return handshake_failed();
            if (util::is_cancellation_requested(context_.cancellation)) return start_failed(kCodeCancelled);
            auto accepted = listener.accept();
            if (!accepted) {
                // WouldBlock means no connection is waiting yet, so the loop sleeps one poll
                // interval and checks again.
                if (accepted.error().kind() != IoErrorKind::WouldBlock) {
                    return Unexpected(native_failure(native_code_of_io_error(accepted.error())));
                }
                host_.sleep(kAcceptPollInterval);
                continue;
            }
            std::unique_ptr<LoopbackConnection> connection = std::move(*accepted);
            // A connection from any other process is dropped when connection goes out of scope,
            // and waiting continues.
            if (!connection->verify_peer(helper_pid)) {
                log_event(log::Level::Warn, log::Event("windows_elevation_peer_rejected")
                                                .raw("session_id", session_id_)
                                                .raw("reason", "process_identity"));
                continue;
            }
            // A failure to switch the socket ends the whole authorisation, not just this
            // connection.
            if (auto ok = connection->make_blocking(kHelloReadTimeout, kSessionIoTimeout); !ok) {
                return Unexpected(native_failure(native_code_of_io_error(ok.error())));
            }
            auto reader = std::make_unique<ElevationLineReader>(*connection);
            auto response = read_elevation_response(*reader);
            // A line that fails to read or decode, a timeout included, drops this connection and
            // the wait goes on for another.
            if (!response) continue;
            if (const auto* failed = std::get_if<BootstrapFailedResponse>(&*response)) {
                log_event(log::Level::Warn, log::Event("windows_elevation_authorization_finished")
                                                .raw("session_id", session_id_)
                                                .raw("capability", capability_)
                                                .raw("status", "bootstrap_failed")
                                                .field("native_code", failed->code)
                                                .field("elapsed_ms", elapsed()));
                return Unexpected(native_failure(failed->code));
            }
            const auto* hello = std::get_if<HelloResponse>(&*response);
            // A hello with the wrong protocol word or token, or any other response, also drops the
            // connection and keeps waiting. Moving the unique_ptrs keeps the connection at the
            // same address, so the reader's reference to it stays valid.
            if (hello != nullptr && hello_matches(*hello)) return Accepted{std::move(connection), std::move(reader)};
        }
    }

    ElevationHost& host_;
    std::string_view capability_;
    const LaunchContext& context_;
    Clock::time_point start_{};
    std::string token_;
    std::string session_id_;
};

// Handles and processes a launch answer must not name: ours, or the helper itself.
bool names_our_own(const OpenElevationSession& session, const LaunchedResponse& launched,
                   std::span<const std::uint64_t> reserved) {
    // Comparing against the helper's and the connection's own handles stops the session from
    // adopting either of them as a child.
    if (launched.handle == session.helper->native_value() || launched.handle == session.connection->native_value()) {
        return true;
    }
    // reserved comes from the caller's launch context.
    if (std::find(reserved.begin(), reserved.end(), launched.handle) != reserved.end()) return true;
    return launched.process_id == session.helper_pid || launched.process_id == session.own_pid;
}

// The launch over an open session. Discards the session itself when the answer is lost or invalid.
LaunchResult send_launch(std::unique_ptr<OpenElevationSession>& slot_session, ElevationHost& host,
                         PrivilegedRequest request, std::string_view capability, Clock::time_point call_start,
                         const LaunchContext& context) {
    OpenElevationSession& session = *slot_session;
    // The id is used up before anything is sent, so a later request never reuses it after a lost
    // answer.
    const std::uint64_t request_id = session.next_request_id++;
    log_event(log::Level::Info, log::Event("windows_elevation_launch_requested")
                                    .raw("session_id", session.session_id)
                                    .field("request_id", request_id)
                                    .raw("capability", capability));

    // Used when the answer is lost or cannot be matched. The helper may already have started the
    // process, so the error says so. Dropping the session means no later request reads a reply
    // meant for this one.
    auto lost = [&](std::uint32_t code) -> LaunchResult {
        log_event(log::Level::Warn, log::Event("windows_elevation_session_discarded")
                                        .raw("session_id", session.session_id)
                                        .field("request_id", request_id)
                                        .raw("capability", capability)
                                        .raw("reason", "launch_response_lost")
                                        .field("native_code", code)
                                        .raw("may_have_started", "true")
                                        .field("elapsed_ms", elapsed_ms(call_start, host.now())));
        // session refers into the object reset here, so the log event above must come first.
        slot_session.reset();
        return Unexpected(native_failure(code, true));
    };

    Result<Response, IoError> response = [&]() -> Result<Response, IoError> {
        auto written = write_elevation_request(*session.connection, LaunchRequest{std::move(request), request_id});
        if (!written) return Unexpected(std::move(written).error());
        return read_elevation_response(*session.reader);
    }();
    // A write or read failure, a timeout included, counts as a lost answer carrying the I/O
    // error's native code.
    if (!response) return lost(native_code_of_io_error(response.error()));

    // Only an answer carrying this request's id counts; anything else falls through to the
    // lost-answer path at the end.
    if (const auto* launched = std::get_if<LaunchedResponse>(&*response); launched && launched->request_id == request_id) {
        std::unique_ptr<ProcessHandle> child;
        // A zero handle or pid, one naming our own process, the helper or the connection, or an
        // adoption that returns null all end in invalid_handle.
        if (launched->handle != 0 && launched->process_id != 0 &&
            !names_our_own(session, *launched, context.reserved_handles)) {
            child = host.adopt_launched_process(launched->handle, launched->process_id);
        }
        if (!child) {
            log_event(log::Level::Warn, log::Event("windows_elevation_session_discarded")
                                            .raw("session_id", session.session_id)
                                            .field("request_id", request_id)
                                            .raw("capability", capability)
                                            .raw("reason", "invalid_handle"));
            slot_session.reset();
            // may_have_started is true because the helper reported a launch, so a process may be
            // running that this side does not hold.
            return Unexpected(native_failure(kCodeInvalidData, true));
        }
        log_event(log::Level::Info, log::Event("windows_elevation_launch_finished")
                                        .raw("session_id", session.session_id)
                                        .field("request_id", request_id)
                                        .raw("capability", capability)
                                        .raw("status", "started")
                                        .field("child_pid", launched->process_id)
                                        .field("elapsed_ms", elapsed_ms(call_start, host.now())));
        return child;
    }
    // A rejection keeps the session open and reports that the process did not start.
    if (const auto* rejected = std::get_if<RejectedResponse>(&*response); rejected && rejected->request_id == request_id) {
        log_event(log::Level::Warn, log::Event("windows_elevation_launch_finished")
                                        .raw("session_id", session.session_id)
                                        .field("request_id", request_id)
                                        .raw("capability", capability)
                                        .raw("status", "rejected")
                                        .raw("reason", rejection_reason_name(rejected->reason))
                                        .field("native_code", rejected->code)
                                        .field("elapsed_ms", elapsed_ms(call_start, host.now())));
        return Unexpected(PrivilegedLaunchError{rejected->code, false, rejected->reason});
    }
    // Any other response ends up here, such as pong, hello or an answer carrying another id.
    return lost(kCodeInvalidData);
}

}  // namespace

LaunchResult launch_privileged_process(ElevationSessionSlot& slot, ElevationHost& host, PrivilegedRequest request,
                                       const LaunchContext& context) {
    const auto call_start = host.now();
    // Computed before request is moved into send_launch.
    const std::string capability(privileged_capability_log_name(request));
    // The lock is held through authorisation and the launch, so callers sharing a slot are served
    // one at a time.
    SlotLock lock(slot);
    // Once the slot is poisoned, every call fails with this code without touching the session.
    if (ElevationSessionAccess::poisoned(slot)) return Unexpected(native_failure(kCodeBrokenPipe));

    auto& session = ElevationSessionAccess::session(slot);
    if (session) {
        if (session_is_healthy(*session)) {
            log_event(log::Level::Info, log::Event("windows_elevation_session_reused")
                                            .raw("session_id", session->session_id)
                                            .raw("capability", capability));
        } else {
            log_event(log::Level::Info, log::Event("windows_elevation_session_expired")
                                            .raw("session_id", session->session_id)
                                            .raw("reason", "health_check"));
            // Destroys the session's reader, connection and helper handle before a new
            // authorisation starts.
            session.reset();
        }
    }
    if (!session) {
        auto authorised = Authorisation(host, capability, context).run();
        // A failed authorisation leaves the slot empty, so the next call starts a new
        // authorisation.
        if (!authorised) return Unexpected(std::move(authorised).error());
        session = std::move(*authorised);
    }
    return send_launch(session, host, std::move(request), capability, call_start, context);
}

}  // namespace sorrelbay::platform::elevation
