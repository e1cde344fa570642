#pragma once

// Starts a helper program of the test build as a real second process and waits for it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace sorrelbay::test {

// A program built next to the test binary (".exe" is added on Windows).
std::filesystem::path sibling_program(const std::string& name);

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const noexcept { return started_; }
    // The exit code, or none when the child is still running at the deadline.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);

private:
    bool started_ = false;
    bool finished_ = false;
    int exit_code_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

// Polls until the file exists or the time is up.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout);

}  // namespace sorrelbay::test
