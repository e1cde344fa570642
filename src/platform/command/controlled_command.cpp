/*
 * Runs a command whose executable was pinned by identity. It re-checks the file, spawns the child
 * with piped output, drains each pipe on its own worker thread, and polls from the calling thread
 * for cancellation, the shared over-limit flag, the time-out and the child's exit. A stop reason
 * ends the whole process tree, waits for the child, and gives the readers a bounded grace period
 * before their pipes are abandoned, so a stray process holding a pipe cannot hold the runner.
 * Every reader that was started is joined before returning, and the run ends in either the
 * captured output or one ControlledCommandError.
 */
#include "platform/command/controlled_command.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include "base/logger.hpp"
#include "base/bounded_text.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Both tables are read by the error's numeric value, so entry i serves the error whose value is i.
constexpr std::array<std::string_view, 8> kStatusWords = {
    "invalidExecutable", "executableChanged", "spawnFailed", "readerFailed",
    "waitFailed",        "cancelled",         "timedOut",    "outputLimitExceeded",
};
constexpr std::array<std::string_view, 8> kErrorNames = {
    "InvalidExecutable", "ExecutableChanged", "SpawnFailed", "ReaderFailed",
    "WaitFailed",        "Cancelled",         "TimedOut",    "OutputLimitExceeded",
};

// A negative count is clamped at 0 before the unsigned conversion.
std::uint64_t elapsed_ms_since(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return ms < 0 ? 0u : static_cast<std::uint64_t>(ms);
}

// Optional values are logged in the form Some(x), for example Some(1), with None for an absent
// one.
std::string some_text(std::string_view inner) { return "Some(" + std::string(inner) + ")"; }

void log_failed(log::Level level, const ControlledCommand& command, std::int32_t exit_code,
                std::optional<ControlledCommandError> terminal, std::string_view stderr_kept) {
    // The exit code is always written as Some(code), because the caller passes an already resolved
    // code.
    SORRELBAY_LOG(level, kControlledCommandLogTarget,
                  log::Event("controlled_command_failed")
                      .field("command_id", command.command_id)
                      .field("executable", util::bounded_text_of_path(command.executable.path))
                      .raw("exit_code", some_text(std::to_string(exit_code)))
                      .raw("terminal_error", terminal ? some_text(controlled_command_error_name(*terminal)) : "None")
                      .field("stderr", util::bounded_text_of_lossy_output(stderr_kept))
                      .text());
}

void log_finished(const ControlledCommand& command, std::optional<ControlledCommandError> terminal, bool success,
                  std::uint64_t stdout_total, std::uint64_t stderr_total, std::uint64_t elapsed) {
    // The event text is built in a lambda that is called at once, because its fields depend on
    // whether a terminal error exists.
    SORRELBAY_LOG(log::Level::Info, kControlledCommandLogTarget, [&] {
        log::Event event("controlled_command_finished");
        event.field("command_id", command.command_id)
            .raw("environment_policy", command_environment_policy_word(command.environment));
        if (terminal) {
            // A run that ended in an error logs only its status word, and only completed runs
            // carry the success flag.
            event.raw("status", controlled_command_error_status_word(*terminal));
        } else {
            event.raw("status", "completed").raw("success", success ? "true" : "false");
        }
        event.field("stdout_bytes", stdout_total).field("stderr_bytes", stderr_total).field("elapsed_ms", elapsed);
        return std::move(event).text();
    }());
}

// Two absent times are equal, while one present and one absent time differ.
bool optional_nanos_equal(const std::optional<UnixNanos>& a, const std::optional<UnixNanos>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

// Steps for a run whose child exists: ends the tree, waits for the child, gives the readers a
// bounded time to finish and then makes them give up.
struct StopOutcome {
    // 1 is the code reported when no real exit code could be obtained.
    std::int32_t exit_code = 1;
    bool wait_failed = false;
};

StopOutcome stop_child(const ControlledCommand& command, SpawnedCommand& spawned) {
    StopOutcome outcome;
    // The tree is ended before the wait, so the wait does not depend on the child exiting by
    // itself.
    spawned.child.terminate_tree();
    auto waited = spawned.child.wait();
    if (waited) {
        outcome.exit_code = *waited;
        return outcome;
    }
    log_controlled_command_error(command.command_id, "wait_after_kill", waited.error());
    outcome.wait_failed = true;
    // After a failed wait the outcome is marked as a wait failure even if the single retry then
    // gets the code. When the retry also fails, the code stays 1.
    auto again = spawned.child.wait();
    if (again) {
        outcome.exit_code = *again;
    } else {
        log_controlled_command_error(command.command_id, "wait_after_kill_retry", again.error());
        outcome.exit_code = 1;
    }
    return outcome;
}

// After the tree was ended nothing should hold the pipes; a process that escaped it must not hold
// the runner, so the readers get a bounded time before they are told to give up.
void bound_reader_wait(SpawnedCommand& spawned, CommandReaderHandle& out, CommandReaderHandle& err) {
    // One deadline covers both readers, so time spent waiting on stdout leaves less for stderr.
    // The first reader that does not finish within what is left abandons every pipe of the run.
    const auto deadline = Clock::now() + kCommandOutputGraceAfterKill;
    for (CommandReaderHandle* reader : {&out, &err}) {
        const auto now = Clock::now();
        const auto left = deadline > now ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                         : std::chrono::milliseconds(0);
        if (!reader->wait_finished_for(left)) {
            // Once the pipes are abandoned, every read returns the end of the stream, so the later
            // joins come back.
            abandon_command_pipes(*spawned.abandon);
            return;
        }
    }
}

}  // namespace

std::string_view controlled_command_error_status_word(ControlledCommandError error) noexcept {
    return kStatusWords[static_cast<std::size_t>(error)];
}

std::string_view controlled_command_error_name(ControlledCommandError error) noexcept {
    return kErrorNames[static_cast<std::size_t>(error)];
}

void log_controlled_command_error(std::string_view command_id, std::string_view stage, const IoError& error) {
    // os_error_code is "none" when the error carries no system code, and the message is cut to the
    // bounded text length.
    SORRELBAY_LOG(log::Level::Warn, kControlledCommandLogTarget,
                  log::Event("controlled_command_error")
                      .field("command_id", command_id)
                      .raw("stage", stage)
                      .raw("error_kind", io_error_kind_name(error.kind()))
                      .raw("os_error_code", error.os_code() ? std::to_string(*error.os_code()) : "none")
                      .field("error", util::bounded_text_of_io_error(error))
                      .text());
}

Result<std::filesystem::path, ControlledCommandError> verify_executable_identity(const FileIdentity& recorded) {
    // The path is captured again, and every recorded part of the identity must match, including
    // optional times that must be absent in both or equal.
    const auto fresh = capture_file_identity(recorded.path);
    // A file that can no longer be identified counts as invalid, not as changed.
    if (!fresh) return Unexpected(ControlledCommandError::InvalidExecutable);
    if (fresh->path != recorded.path || fresh->size != recorded.size ||
        !optional_nanos_equal(fresh->modified, recorded.modified) ||
        !optional_nanos_equal(fresh->created, recorded.created) || fresh->volume_serial != recorded.volume_serial ||
        fresh->file_index != recorded.file_index) {
        return Unexpected(ControlledCommandError::ExecutableChanged);
    }
    // Even an unchanged file must still be a startable program.
    if (!is_startable_program(fresh->path)) return Unexpected(ControlledCommandError::InvalidExecutable);
    return recorded.path;
}

Result<CapturedPipeOutput, IoError> drain_command_pipe(CommandPipe pipe, std::uint64_t cap, const OverLimitFlag& flag) {
    CapturedPipeOutput output;
    // The reservation is at most the cap and at most kCommandReserveBytes, and nothing is reserved
    // for a cap of 0.
    if (cap > 0) output.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cap, kCommandReserveBytes)));
    std::string scratch(kCommandReadChunkBytes, '\0');
    for (;;) {
        auto n = pipe.read(scratch.data(), scratch.size());
        if (!n) return Unexpected(std::move(n).error());
        if (*n == 0) return output;
        // total_bytes counts everything read, whether kept or not, and stops at the maximum
        // instead of wrapping.
        output.total_bytes = saturating_add(output.total_bytes, *n);
        const std::uint64_t kept = output.bytes.size();
        // Bytes past the cap are still read and then discarded, so the pipe keeps draining. For
        // example, a cap of 10 with 6 bytes kept and a chunk of 8 keeps 4.
        const std::uint64_t room = cap > kept ? cap - kept : 0;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(*n, room));
        output.bytes.append(scratch.data(), take);
        // The shared flag is raised as soon as either stream passes its cap, and the polling loop
        // reads it with acquire order.
        if (output.total_bytes > cap) flag->store(true, std::memory_order_release);
    }
}

namespace {

Result<CommandReaderHandle, IoError> spawn_reader(std::string name, CommandPipe pipe, std::uint64_t cap,
                                                  OverLimitFlag flag) {
    // command_pipe_reader_thread_main: drains the pipe, then gives up its reference to the flag.
    return spawn_worker<Result<CapturedPipeOutput, IoError>>(
        std::move(name), [pipe = std::move(pipe), cap, flag = std::move(flag)]() mutable {
            // The pipe is moved into drain_command_pipe, so it is closed when the drain ends.
            auto result = drain_command_pipe(std::move(pipe), cap, flag);
            // The thread drops its reference to the flag before its result is handed back.
            flag.reset();
            return result;
        });
}

}  // namespace

Result<CommandReaderHandle, IoError> spawn_command_stdout_reader(CommandPipe pipe, std::uint64_t cap,
                                                                 OverLimitFlag flag) {
    return spawn_reader("sorrelbay-command-stdout", std::move(pipe), cap, std::move(flag));
}

Result<CommandReaderHandle, IoError> spawn_command_stderr_reader(CommandPipe pipe, std::uint64_t cap,
                                                                 OverLimitFlag flag) {
    return spawn_reader("sorrelbay-command-stderr", std::move(pipe), cap, std::move(flag));
}

Result<Result<CapturedPipeOutput, IoError>, WorkerAbnormalEnd> join_command_reader(CommandReaderHandle& reader) {
    // The outer error is an abnormal end of the worker, and the inner one is a read failure.
    return reader.join();
}

Result<ControlledCommandOutput, ControlledCommandError> execute_controlled_command(const ControlledCommand& command,
                                                                                   bool quiet) {
    // The identity check comes first, so a changed file is never started.
    auto program = verify_executable_identity(command.executable);
    if (!program) return Unexpected(program.error());
    // Without a cancellation check, the run is never cancelled.
    const auto cancelled = [&] { return command.cancellation && command.cancellation(); };
    if (cancelled()) return Unexpected(ControlledCommandError::Cancelled);
    const auto start = Clock::now();

    // An argument with a NUL would reach the child cut short, so it is never passed.
    const bool has_nul = std::any_of(command.arguments.begin(), command.arguments.end(),
                                     [](const std::string& a) { return a.find('\0') != std::string::npos; });
    // The NUL case is turned into a spawn error, so it goes through the same logging and
    // SpawnFailed path.
    auto spawned_result =
        has_nul ? Result<SpawnedCommand, IoError>(Unexpected(IoError::from_kind(
                      IoErrorKind::InvalidInput, "a command argument contains a NUL character")))
                : spawn_command_child(*program, command.arguments, command.environment,
                                      command.passthrough_variables);
    if (!spawned_result) {
        log_controlled_command_error(command.command_id, "spawn", spawned_result.error());
        return Unexpected(ControlledCommandError::SpawnFailed);
    }
    SpawnedCommand spawned = std::move(spawned_result).value();
    // A missing pipe ends the child at once. No reader exists yet, so nothing needs joining.
    if (!spawned.stdout_pipe.valid() || !spawned.stderr_pipe.valid()) {
        spawned.child.terminate_tree();
        (void)spawned.child.wait();
        return Unexpected(ControlledCommandError::ReaderFailed);
    }

    // One flag is shared by both readers and the poll loop.
    auto over_limit = std::make_shared<std::atomic<bool>>(false);
    auto out_reader =
        spawn_command_stdout_reader(std::move(spawned.stdout_pipe), command.limits.max_stdout_bytes, over_limit);
    if (!out_reader) {
        spawned.child.terminate_tree();
        (void)spawned.child.wait();
        return Unexpected(ControlledCommandError::ReaderFailed);
    }
    auto err_reader =
        spawn_command_stderr_reader(std::move(spawned.stderr_pipe), command.limits.max_stderr_bytes, over_limit);
    // When the second reader cannot start, the first may still be blocked on its pipe, so the
    // pipes are abandoned before it is joined.
    if (!err_reader) {
        spawned.child.terminate_tree();
        (void)spawned.child.wait();
        abandon_command_pipes(*spawned.abandon);
        (void)join_command_reader(*out_reader);
        return Unexpected(ControlledCommandError::ReaderFailed);
    }

    std::optional<ControlledCommandError> terminal;
    std::optional<std::int32_t> exit_code;
    bool must_stop = false;
    for (;;) {
        // The checks run in priority order on each poll: cancellation, then the output limit, then
        // the time-out, then the exit state. Only the first that fires is recorded.
        if (cancelled()) {
            terminal = ControlledCommandError::Cancelled;
            must_stop = true;
        } else if (over_limit->load(std::memory_order_acquire)) {
            terminal = ControlledCommandError::OutputLimitExceeded;
            must_stop = true;
        } else if (Clock::now() - start >= command.limits.timeout) {
            terminal = ControlledCommandError::TimedOut;
            must_stop = true;
        } else if (!exit_code) {
            // The status is asked for only until it reports an exit, and the code is kept after
            // that.
            auto state = spawned.child.try_wait();
            if (!state) {
                log_controlled_command_error(command.command_id, "try_wait", state.error());
                // A failed status query ends the tree at once and records exit code 1. The stop
                // path below is skipped because must_stop stays false.
                spawned.child.terminate_tree();
                (void)spawned.child.wait();
                terminal = ControlledCommandError::WaitFailed;
                exit_code = 1;
                bound_reader_wait(spawned, *out_reader, *err_reader);
                break;
            }
            exit_code = *state;
        }
        if (must_stop) break;
        // The child has exited; the readers end once every holder of the pipes has closed them.
        // Until then the time-out and cancellation still apply, to the rest of the tree.
        if (exit_code && out_reader->wait_finished_for(std::chrono::milliseconds(0)) &&
            err_reader->wait_finished_for(std::chrono::milliseconds(0))) {
            break;
        }
        std::this_thread::sleep_for(kCommandPollInterval);
    }

    if (must_stop) {
        const auto stopped = stop_child(command, spawned);
        // An exit code seen before the stop is kept over the code of the killed child.
        if (!exit_code) exit_code = stopped.exit_code;
        // A failed wait replaces the earlier reason, such as a time-out, as the reported error.
        if (stopped.wait_failed) terminal = ControlledCommandError::WaitFailed;
        bound_reader_wait(spawned, *out_reader, *err_reader);
    }

    // Both readers are joined before either result is checked, so no reader thread is left running
    // on an early return.
    auto out_joined = join_command_reader(*out_reader);
    auto err_joined = join_command_reader(*err_reader);
    if (!out_joined) return Unexpected(ControlledCommandError::ReaderFailed);
    if (!*out_joined) {
        log_controlled_command_error(command.command_id, "read", out_joined->error());
        return Unexpected(ControlledCommandError::ReaderFailed);
    }
    if (!err_joined) return Unexpected(ControlledCommandError::ReaderFailed);
    if (!*err_joined) {
        log_controlled_command_error(command.command_id, "read", err_joined->error());
        return Unexpected(ControlledCommandError::ReaderFailed);
    }
    CapturedPipeOutput out = std::move(**out_joined);
    CapturedPipeOutput err = std::move(**err_joined);

    // The totals are checked again after joining, because a reader can pass its cap after the last
    // poll.
    if (!terminal && (out.total_bytes > command.limits.max_stdout_bytes ||
                      err.total_bytes > command.limits.max_stderr_bytes)) {
        terminal = ControlledCommandError::OutputLimitExceeded;
    }
    const std::int32_t code = exit_code.value_or(1);
    // Cancelled runs and clean successes are not logged as failures. A quiet nonzero exit goes to
    // debug level, while any terminal error stays a warning.
    if (!(terminal == ControlledCommandError::Cancelled) && !(!terminal && code == 0)) {
        log_failed(quiet && !terminal ? log::Level::Debug : log::Level::Warn, command, code, terminal, err.bytes);
    }
    if (!terminal) {
        const std::uint64_t elapsed = elapsed_ms_since(start);
        // A quiet run logs nothing on completion, but a run that ended in an error is always
        // logged below.
        if (!quiet) log_finished(command, std::nullopt, code == 0, out.total_bytes, err.total_bytes, elapsed);
        // Only stdout's bytes are returned, and stderr is reported by its total size alone.
        return ControlledCommandOutput{std::move(out.bytes), err.total_bytes, elapsed, code};
    }
    log_finished(command, terminal, false, out.total_bytes, err.total_bytes, elapsed_ms_since(start));
    return Unexpected(*terminal);
}

Result<ControlledCommandOutput, ControlledCommandError> run_controlled_command(const ControlledCommand& command) {
    // Not quiet, so every completion and failure is logged at its normal level.
    return execute_controlled_command(command, false);
}

}  // namespace sorrelbay::platform
