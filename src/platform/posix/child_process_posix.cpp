/*
 * Starts a child program with posix_spawn in a process group of its own. Its standard input comes
 * from /dev/null, and its output and error streams are captured through two pipes. Each pipe read
 * polls both the pipe and an eventfd shared by both pipes, so abandon_command_pipes wakes any
 * blocked reader, which then reports end of data. ChildProcess reads the exit code with waitid and
 * WNOWAIT, which leaves the child unreaped; release kills the group if no exit was seen and only
 * then reaps. In isolated mode the child gets only selected variables and a temporary working
 * directory.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/command/child_process.hpp"
#include "platform/posix/directory_frames_posix.hpp"

extern char** environ;

namespace sorrelbay::platform {

// Shared by both pipes of one command and by the spawned command, so a single eventfd write
// releases every reader.
struct PipeAbandonState {
    posix::UniqueFd event;
};

namespace {

// The UniqueFd gives up ownership, so the pipe alone closes the descriptor.
std::intptr_t release_fd(posix::UniqueFd& fd) { return static_cast<std::intptr_t>(fd.release()); }

// The isolated child's working directory: TMPDIR when absolute, else /tmp, else the root.
std::string isolated_working_directory() {
    const char* tmp = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is taken, since a relative one would depend on the parent's working
    // directory.
    if (tmp && tmp[0] == '/') return tmp;
    struct stat st {};
    if (::stat("/tmp", &st) == 0 && S_ISDIR(st.st_mode)) return "/tmp";
    return "/";
}

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attr_);
    }
    posix_spawnattr_t* get() { return &attr_; }
    bool ok() const { return ok_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    posix_spawn_file_actions_t* get() { return &actions_; }
    bool ok() const { return ok_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

// A function-local static, built on the first call and returned by reference after that.
const std::vector<std::string_view>& isolated_environment_variable_names() {
    static const std::vector<std::string_view> names = {
        "HOME",          "USER",          "LOGNAME",        "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
        "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",
    };
    return names;
}

Result<std::size_t, IoError> CommandPipe::read(char* buffer, std::size_t size) {
    const int fd = static_cast<int>(native_.get());
    for (;;) {
        // poll ignores a negative descriptor, so without abandon state only the pipe is watched.
        pollfd fds[2] = {{fd, POLLIN, 0}, {abandon_ ? abandon_->event.get() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Unexpected(IoError::last_os_error());
        }
        // Abandonment wins over pending data. The eventfd counter is never read back, so it stays
        // readable and every later read also returns 0.
        if (fds[1].revents & POLLIN) return std::size_t{0};
        // Any nonzero revents, including the hang-up after the child's write end closes, goes on
        // to read, which then returns 0 or the error.
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Unexpected(IoError::last_os_error());
        }
        return static_cast<std::size_t>(n);
    }
}

void abandon_command_pipes(PipeAbandonState& state) noexcept {
    // An eventfd takes an 8-byte counter increment; this adds 1.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state.event.get(), &one, sizeof one);
}

void ChildProcess::release() noexcept {
    if (process_ > 0) {
        // Ends whatever is left and reaps the child, so no process and no zombie stay behind.
        if (!exit_code_) ::killpg(static_cast<pid_t>(tree_), SIGKILL);
        int status = 0;
        // Blocks until the child is reaped, retrying when a signal interrupts the wait.
        while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The object is marked empty, so a second release does nothing.
    process_ = -1;
    tree_ = -1;
}

namespace {

std::int32_t exit_code_of(const siginfo_t& info) {
    // For a normal exit si_status is the exit status; otherwise it is the signal number. For
    // example, SIGTERM (15) gives 143.
    if (info.si_code == CLD_EXITED) return info.si_status;
    // Ended by our own kill: the exit code of a terminated child is 1, as on windows.
    if (info.si_status == SIGKILL) return 1;
    return 128 + info.si_status;
}

}  // namespace

// The exited child is left unreaped (WNOWAIT) until the run ends: while it is a zombie its process
// id, and so the group id, cannot be reused, and a later kill of the group cannot reach a stranger.
Result<std::optional<std::int32_t>, IoError> ChildProcess::try_wait() {
    // A cached code is returned without another waitid.
    if (exit_code_) return exit_code_;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Unexpected(IoError::last_os_error());
    // With WNOHANG and no exited child, waitid succeeds and leaves si_pid zero, which is why info
    // starts zeroed.
    if (info.si_pid == 0) return std::optional<std::int32_t>{};
    exit_code_ = exit_code_of(info);
    return exit_code_;
}

void ChildProcess::terminate_tree() noexcept {
    // The signal goes to the whole process group, so grandchildren that stayed in it are killed
    // too.
    if (tree_ > 0) ::killpg(static_cast<pid_t>(tree_), SIGKILL);
}

Result<std::int32_t, IoError> ChildProcess::wait() {
    if (exit_code_) return *exit_code_;
    siginfo_t info{};
    int r;
    do {
        // Blocks until the child exits, but WNOWAIT still leaves it for release to reap.
        r = ::waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Unexpected(IoError::last_os_error());
    exit_code_ = exit_code_of(info);
    return *exit_code_;
}

Result<SpawnedCommand, IoError> spawn_command_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     CommandEnvironmentPolicy environment,
                                                     const std::vector<std::string>& passthrough) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies on descriptors 1 and 2 do
    // not carry the flag, so only they survive exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Unexpected(IoError::last_os_error());
    posix::UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return Unexpected(IoError::last_os_error());
    posix::UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
    auto abandon = std::make_shared<PipeAbandonState>();
    // Non-blocking, so the write in abandon_command_pipes never blocks.
    abandon->event = posix::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!abandon->event.valid()) return Unexpected(IoError::last_os_error());

    SpawnAttributes attributes;
    SpawnFileActions actions;
    // A failed init has no error code of its own here and is reported as ENOMEM.
    if (!attributes.ok() || !actions.ok()) return Unexpected(IoError::from_os_code(ENOMEM));
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    // Handled signals fall back to their defaults at exec by themselves; ignored ones must be reset.
    sigemptyset(&default_signals);
    for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&default_signals, sig);
    // Process group 0 makes the child lead a new group whose id equals its pid; the ChildProcess
    // below relies on this.
    int rc = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSIGDEF);
    // Each step runs only while rc is 0, so the first failing step's code is the one reported.
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attributes.get(), &default_signals);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);

    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    // By default the child inherits the whole parent environment.
    char** child_environment = environ;
    if (environment == CommandEnvironmentPolicy::isolated) {
        for (const auto name : isolated_child_variable_names(passthrough)) {
            const std::string key(name);
            if (const char* value = std::getenv(key.c_str())) env_storage.push_back(key + "=" + value);
        }
        // envp points into env_storage, which must not grow after this point.
        for (auto& entry : env_storage) envp.push_back(entry.data());
        envp.push_back(nullptr);
        child_environment = envp.data();
        if (rc == 0) {
            rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), isolated_working_directory().c_str());
        }
    }
    if (rc != 0) return Unexpected(IoError::from_os_code(rc));

    // posix_spawn takes non-const char* arguments, so the program and arguments are copied into
    // strings this function owns.
    std::string program_text = program.native();
    std::vector<std::string> argument_storage = arguments;
    std::vector<char*> argv;
    argv.push_back(program_text.data());
    for (auto& argument : argument_storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    rc = ::posix_spawn(&pid, program_text.c_str(), actions.get(), attributes.get(), argv.data(), child_environment);
    if (rc != 0) return Unexpected(IoError::from_os_code(rc));
    // The child holds its own copies of the write ends; ours must close so the readers see the end.
    out_write.reset();
    err_write.reset();

    SpawnedCommand spawned;
    // Process id and group id are both the pid, because of setpgroup(0).
    spawned.child = ChildProcess(pid, pid);
    spawned.stdout_pipe = CommandPipe(release_fd(out_read), abandon);
    spawned.stderr_pipe = CommandPipe(release_fd(err_read), abandon);
    spawned.abandon = std::move(abandon);
    return spawned;
}

}  // namespace sorrelbay::platform
