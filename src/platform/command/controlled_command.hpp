#pragma once

// Running an external tool as a controlled child: the executable pinned by file identity, an
// inherited or isolated environment, a time-out, caps on the captured output and cancellation.
// A time-out or a cancel ends the child's whole process tree.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/command/child_process.hpp"
#include "platform/command/file_identity.hpp"
#include "platform/command/worker_thread.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

inline constexpr const char* kControlledCommandLogTarget = "sorrelbay_platform::command::controlled";

struct ControlledCommandLimits {
    std::uint64_t max_stdout_bytes = 0;
    std::uint64_t max_stderr_bytes = 0;
    std::chrono::nanoseconds timeout{0};
};

struct ControlledCommand {
    std::string command_id;
    FileIdentity executable;
    std::vector<std::string> arguments;
    CommandEnvironmentPolicy environment = CommandEnvironmentPolicy::isolated;
    // Variables an isolated child receives as well, when set here: a tool's own configuration
    // that decides what the tool sees (rustup's store and toolchain selection).
    std::vector<std::string> passthrough_variables;
    ControlledCommandLimits limits;
    util::CancellationCheck cancellation;
};

struct ControlledCommandOutput {
    // The first max_stdout_bytes bytes of standard output, at most.
    std::string stdout_data;
    // Every byte the child wrote to standard error; the bytes themselves only reach the log.
    std::uint64_t stderr_bytes = 0;
    std::uint64_t elapsed_ms = 0;
    std::int32_t exit_code = 0;
};

enum class ControlledCommandError : std::uint8_t {
    InvalidExecutable = 0,
    ExecutableChanged = 1,
    SpawnFailed = 2,
    ReaderFailed = 3,
    WaitFailed = 4,
    Cancelled = 5,
    TimedOut = 6,
    OutputLimitExceeded = 7,
};

// "invalidExecutable", ..., the word of controlled_command_finished events.
std::string_view controlled_command_error_status_word(ControlledCommandError error) noexcept;
// "InvalidExecutable", ..., the name inside "Some(...)" of controlled_command_failed events.
std::string_view controlled_command_error_name(ControlledCommandError error) noexcept;

struct CapturedPipeOutput {
    std::string bytes;
    std::uint64_t total_bytes = 0;
};

using OverLimitFlag = std::shared_ptr<std::atomic<bool>>;
using CommandReaderHandle = WorkerHandle<Result<CapturedPipeOutput, IoError>>;

inline constexpr std::size_t kCommandReadChunkBytes = 16384;
inline constexpr std::size_t kCommandReserveBytes = 65536;
inline constexpr std::chrono::milliseconds kCommandPollInterval{10};
// How long the output of an ended tree is waited for before the readers give up.
inline constexpr std::chrono::milliseconds kCommandOutputGraceAfterKill{2000};

Result<std::filesystem::path, ControlledCommandError> verify_executable_identity(const FileIdentity& recorded);

Result<ControlledCommandOutput, ControlledCommandError> execute_controlled_command(const ControlledCommand& command,
                                                                                   bool quiet);
Result<ControlledCommandOutput, ControlledCommandError> run_controlled_command(const ControlledCommand& command);

// The body of a reader thread: reads the pipe to its end, keeping at most `cap` bytes and counting
// all of them; sets the flag once the count exceeds the cap. Closes the pipe when it returns.
Result<CapturedPipeOutput, IoError> drain_command_pipe(CommandPipe pipe, std::uint64_t cap, const OverLimitFlag& flag);

Result<CommandReaderHandle, IoError> spawn_command_stdout_reader(CommandPipe pipe, std::uint64_t cap, OverLimitFlag flag);
Result<CommandReaderHandle, IoError> spawn_command_stderr_reader(CommandPipe pipe, std::uint64_t cap, OverLimitFlag flag);
Result<Result<CapturedPipeOutput, IoError>, WorkerAbnormalEnd> join_command_reader(CommandReaderHandle& reader);

void log_controlled_command_error(std::string_view command_id, std::string_view stage, const IoError& error);

// The commands the cleaners and the inventory run, with their fixed arguments and limits. An
// argument "{}" is filled by the caller's values, in order.
struct KnownControlledCommand {
    std::string_view command_id;
    std::string_view program;
    std::span<const std::string_view> arguments;
    std::uint64_t max_stdout_bytes;
    std::uint64_t max_stderr_bytes;
    std::chrono::seconds timeout;
    CommandEnvironmentPolicy environment;
    bool quiet;
    std::span<const std::string_view> passthrough_variables;
};

inline constexpr std::string_view kKnownCommandSlot = "{}";

const KnownControlledCommand* find_known_controlled_command(std::string_view command_id) noexcept;

// The request for a known command; none for an unknown identifier or a wrong number of values.
std::optional<ControlledCommand> build_known_controlled_command(std::string_view command_id, FileIdentity executable,
                                                                const std::vector<std::string>& values,
                                                                util::CancellationCheck cancellation);

}  // namespace sorrelbay::platform
