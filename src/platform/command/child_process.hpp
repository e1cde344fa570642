#pragma once

// The operating-system side of a controlled child command: the output pipes and the child with its
// whole process tree (a Job object on windows, a process group on linux).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/native_handle.hpp"

namespace sorrelbay::platform {

enum class CommandEnvironmentPolicy : std::uint8_t { inherit, isolated };

// "inherit" or "isolated".
std::string_view command_environment_policy_word(CommandEnvironmentPolicy policy) noexcept;

// The variables an isolated child receives from the running program, in order, each when set.
// windows: the system and profile folders and TEMP/TMP; linux: HOME, the user's name, the XDG
// folders and TMPDIR. PATH is never among them.
const std::vector<std::string_view>& isolated_environment_variable_names();

// What an isolated child may read, in order: the allow-list above, then each `passthrough` name
// that is not empty and holds neither '=' nor NUL. The views into `passthrough` live as long as it.
std::vector<std::string_view> isolated_child_variable_names(const std::vector<std::string>& passthrough);

// Lets a blocked pipe read of a reader give up: signalled after the child's tree was ended and the
// bounded wait for its output ran out.
struct PipeAbandonState;

// The runner's read end of one output pipe. Closed when it ends.
class CommandPipe {
public:
    CommandPipe() = default;
    CommandPipe(std::intptr_t native, std::shared_ptr<PipeAbandonState> abandon) noexcept
        : native_(native), abandon_(std::move(abandon)) {}

    bool valid() const noexcept { return native_.valid(); }
    // Up to `size` bytes; 0 at the end of the stream, or once the pipe was abandoned.
    Result<std::size_t, IoError> read(char* buffer, std::size_t size);
    void close() noexcept { native_.reset(); }

private:
    NativeHandle native_;
    std::shared_ptr<PipeAbandonState> abandon_;
};

// Makes every read on the pipes of one run return the end of the stream.
void abandon_command_pipes(PipeAbandonState& state) noexcept;

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(std::intptr_t process, std::intptr_t tree) noexcept : process_(process), tree_(tree) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends whatever is left of the tree and releases the handles.
    ~ChildProcess();

    // The exit code once the child has exited, none while it runs.
    Result<std::optional<std::int32_t>, IoError> try_wait();
    // Ends the child and every process it started, with exit code 1. Failures are ignored.
    void terminate_tree() noexcept;
    // Waits without a time limit and returns the exit code.
    Result<std::int32_t, IoError> wait();

private:
    void release() noexcept;
    std::intptr_t process_ = -1;
    std::intptr_t tree_ = -1;
    std::optional<std::int32_t> exit_code_;
};

struct SpawnedCommand {
    ChildProcess child;
    CommandPipe stdout_pipe;
    CommandPipe stderr_pipe;
    std::shared_ptr<PipeAbandonState> abandon;
};

// Starts `program` with `arguments` (never through a shell), without a console window, standard
// input on the null device and both output streams on new pipes. An isolated child also receives
// the `passthrough` variables that are set in this process, after the allow-list.
Result<SpawnedCommand, IoError> spawn_command_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     CommandEnvironmentPolicy environment,
                                                     const std::vector<std::string>& passthrough = {});

// The command line of CreateProcessW: every argument quoted so that CommandLineToArgvW gives it
// back unchanged. Pure, so both builds test it.
std::u16string windows_command_line(std::u16string_view program, const std::vector<std::u16string>& arguments);
void append_windows_quoted_argument(std::u16string& out, std::u16string_view argument);

}  // namespace sorrelbay::platform
