#pragma once

// A mount made by a test (linux build only), undone when the guard ends whatever the test does.
// Mounting needs rights the machine may not give: a test checks mounted() and skips with error().

#if !defined(_WIN32)

#include <filesystem>
#include <string>

namespace sorrelbay::test {

class ScopedMount {
public:
    // A small tmpfs at `point`.
    static ScopedMount tmpfs(const std::filesystem::path& point);
    // `source` bind-mounted at `point`.
    static ScopedMount bind(const std::filesystem::path& source, const std::filesystem::path& point);

    ~ScopedMount();
    ScopedMount(ScopedMount&& other) noexcept;
    ScopedMount& operator=(ScopedMount&&) = delete;
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const noexcept { return mounted_; }
    // Why the mount failed, for the skip message.
    const std::string& error() const noexcept { return error_; }

private:
    ScopedMount(std::filesystem::path point, int error);

    std::filesystem::path point_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace sorrelbay::test

#endif
