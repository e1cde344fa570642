#pragma once

// The process guard of one rule execution: while the rule deletes, it keeps checking that none of
// the rule's required-stopped processes has started, taking a process snapshot at most once per
// whole second however often it is polled. It is also the rule's cancellation check, handed to the
// deletion workers. Once it says stop it says stop for the rest of the rule.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/cleanup/rules/applicability.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kProcessGuardClockUnavailable = "process guard clock became unavailable";

// Takes a fresh running-process index; the error text when the snapshot fails.
using applications::RunningProcessCapture;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A snapshot of the system's processes that does not belong to another user, never cancelled.
Result<rules::RunningProcessIndex, std::string> capture_rule_process_index();

// The names, in order, whose executable name keys the index holds.
std::vector<std::string> running_process_names_in_index(const std::vector<std::string>& process_names,
                                                        const rules::RunningProcessIndex& index);

class RuleProcessGuard {
public:
    // `running_at_start`: the names the start check found; a non-empty list starts the guard stopped.
    RuleProcessGuard(std::string rule_id, std::vector<std::string> process_names,
                     std::vector<std::string> running_at_start, RunningProcessCapture capture = {},
                     MonotonicClock clock = {});
    RuleProcessGuard(const RuleProcessGuard&) = delete;
    RuleProcessGuard& operator=(const RuleProcessGuard&) = delete;

    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

private:
    friend bool check_rule_process_guard(const util::CancellationCheck& operation_cancelled,
                                         RuleProcessGuard& guard);
    friend void fail_process_guard(RuleProcessGuard& guard, std::string_view message);
    friend std::vector<std::string> snapshot_guard_running_processes(const RuleProcessGuard& guard);

    std::string rule_id_;
    std::vector<std::string> process_names_;
    RunningProcessCapture capture_;
    MonotonicClock clock_;
    std::mutex clock_lock_;
    std::chrono::steady_clock::time_point last_check_;
    mutable std::mutex list_lock_;
    std::vector<std::string> running_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> failed_{false};
};

// True for stop. Safe from several threads at once. A cancelled operation stops every poll
// without changing the guard.
bool check_rule_process_guard(const util::CancellationCheck& operation_cancelled, RuleProcessGuard& guard);

// Trips the guard as failed; the failure is logged only when it is the guard's first stop.
void fail_process_guard(RuleProcessGuard& guard, std::string_view message);

std::vector<std::string> snapshot_guard_running_processes(const RuleProcessGuard& guard);

// The names joined by commas, as the log lines show running processes.
std::string joined_process_names(const std::vector<std::string>& names);

// The guard polled with the operation's cancel check, as the stop check of a deletion. The guard
// must outlive the callable.
util::CancellationCheck process_guard_stop_check(util::CancellationCheck operation_cancelled,
                                                 RuleProcessGuard& guard);

}  // namespace sorrelbay::core::cleanup
