/*
 * Builds the variable list of an isolated child, and gives ChildProcess move-only ownership of its
 * process and tree handles, with -1 marking an object that owns none.
 */
#include "platform/command/child_process.hpp"

#include <utility>

namespace sorrelbay::platform {

std::vector<std::string_view> isolated_child_variable_names(const std::vector<std::string>& passthrough) {
    // The allow-list is copied first so that passthrough names follow it in their given order.
    // Duplicates are kept.
    std::vector<std::string_view> names(isolated_environment_variable_names());
    for (const auto& name : passthrough) {
        // A name that is empty or holds '=' or NUL would read or set another variable.
        if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) continue;
        names.emplace_back(name);
    }
    return names;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, -1)), tree_(std::exchange(other.tree_, -1)),
      exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The handles held before the move are released first, so a live child that is overwritten
        // is not leaked.
        release();
        process_ = std::exchange(other.process_, -1);
        tree_ = std::exchange(other.tree_, -1);
        exit_code_ = other.exit_code_;
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

}  // namespace sorrelbay::platform
