/*
 * Starts a helper program as a real child process and waits on it, using CreateProcessW and a
 * process handle on Windows, and posix_spawn and waitpid elsewhere. wait_for caches the exit code
 * once it has been seen. The destructor kills and reaps any child not yet seen to finish.
 */
#include "support/child_process.hpp"

#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace sorrelbay::test {

namespace {

#if defined(_WIN32)
// Quotes one argument the way the C runtime splits the command line back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // Backslashes are held back until the next character is known. Before a quote they are doubled
    // plus one more to escape it, so a\"b becomes a\\\"b. Before any other character they pass
    // through as they are.
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}
#endif

}  // namespace

std::filesystem::path sibling_program(const std::string& name) {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    const std::filesystem::path self(std::wstring(buffer, length));
    return self.parent_path() / (name + ".exe");
#else
    std::error_code ec;
    // If the read fails, ec is set and self is empty, so the result is the bare name, relative to
    // the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / name;
#endif
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args) {
#if defined(_WIN32)
    std::wstring line;
    append_quoted(line, program.wstring());
    for (const auto& arg : args) {
        line.push_back(L' ');
        append_quoted(line, arg.wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Because the program is passed apart from the command line, no search is made. CreateProcessW
    // may write into the command-line buffer, which is why line is a mutable string. On failure
    // started_ stays false.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        started_ = true;
    }
#else
    // storage owns the strings that argv points into, so it must outlive posix_spawn. argv ends
    // with the null pointer that exec needs.
    std::vector<std::string> storage;
    storage.push_back(program.string());
    for (const auto& arg : args) storage.push_back(arg.string());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Because this is posix_spawn and not posix_spawnp, program is used as given, with no PATH
    // search, and the child inherits this process's environment.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
        started_ = true;
    }
#endif
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (!started_) return std::nullopt;
    // A reaped POSIX child can't be waited on again, so later calls return the cached code.
    if (finished_) return exit_code_;
#if defined(_WIN32)
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exit_code_ = static_cast<int>(code);
    finished_ = true;
    return exit_code_;
#else
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives
            // 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            finished_ = true;
            return exit_code_;
        }
        // The deadline is checked after the poll, so a zero timeout still reaps a child that has
        // already exited.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#endif
}

ChildProcess::~ChildProcess() {
    if (!started_) return;
#if defined(_WIN32)
    if (!finished_) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
#else
    if (!finished_) {
        kill(pid_, SIGKILL);
        int status = 0;
        // The blocking waitpid after SIGKILL reaps the child so no zombie is left.
        waitpid(pid_, &status, 0);
    }
#endif
}

bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code ec;
    // An error from exists counts as the file being absent. A file that is already there is found
    // even with a zero timeout.
    while (!std::filesystem::exists(path, ec)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace sorrelbay::test
