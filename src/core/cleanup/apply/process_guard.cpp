/*
 * Implements the rule's process guard. The constructor fills in the system capture and steady
 * clock when none are given, and starts the guard stopped if any name ran at start. Each poll goes
 * through check_rule_process_guard: it stops on operation cancel and never stops a rule with no
 * names. Otherwise it takes a snapshot at most once per whole second under clock_lock_, and on a
 * hit stores the list under list_lock_ and flips stopped_. The check and fail_process_guard both
 * flip stopped_ with exchange, so only the first stop is logged.
 */
#include "core/cleanup/apply/process_guard.hpp"

#include <algorithm>
#include <utility>

#include "core/cleanup/apply/guarded_entry_deletion.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "core/shared/collection_helpers.hpp"
#include "base/logger.hpp"
#include "platform/process_snapshot.hpp"

namespace sorrelbay::core::cleanup {

std::string joined_process_names(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

// Uses the uncancellable capture, so an operation cancel never cuts a snapshot short.
Result<rules::RunningProcessIndex, std::string> capture_rule_process_index() {
    return applications::capture_running_process_index_uncancellable();
}

std::vector<std::string> running_process_names_in_index(const std::vector<std::string>& process_names,
                                                        const rules::RunningProcessIndex& index) {
    return collect_running_process_names(process_names, [&](std::string_view name) {
        return applications::executable_name_in_process_index(index, name);
    });
}

// last_check_ calls clock_() and works only because clock_ is declared above it. Starting from
// construction time, the first snapshot waits a whole second.
RuleProcessGuard::RuleProcessGuard(std::string rule_id, std::vector<std::string> process_names,
                                   std::vector<std::string> running_at_start, RunningProcessCapture capture,
                                   MonotonicClock clock)
    : rule_id_(std::move(rule_id)),
      process_names_(std::move(process_names)),
      capture_(capture ? std::move(capture) : RunningProcessCapture(capture_rule_process_index)),
      clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })),
      last_check_(clock_()),
      running_(std::move(running_at_start)) {
    // The release store pairs with the acquire load in stopped().
    stopped_.store(!running_.empty(), std::memory_order_release);
}

bool check_rule_process_guard(const util::CancellationCheck& operation_cancelled, RuleProcessGuard& guard) {
    // Cancel stops without touching stopped_ or failed_, so the rule's final reason can still tell
    // cancellation apart.
    if (operation_cancelled && operation_cancelled()) return true;
    if (guard.process_names_.empty()) return false;
    if (guard.stopped()) return true;

    {
        const auto now = guard.clock_();
        std::lock_guard lock(guard.clock_lock_);
        // A clock that went backwards counts as no time passed.
        const auto elapsed = now > guard.last_check_ ? now - guard.last_check_ : std::chrono::steady_clock::duration{};
        // Truncation to whole seconds means 999 ms counts as 0. The poll then says go without a
        // snapshot and without moving last_check_, so time keeps adding up from the last snapshot.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() == 0) return false;
        // It is moved only when a snapshot follows, under the lock. A concurrent poll whose time
        // is within a second of it then skips.
        guard.last_check_ = now;
    }

    auto index = guard.capture_();
    if (!index) {
        // A failed snapshot stops the rule as failed, which the rule's result reports as items
        // skipped rather than running processes.
        fail_process_guard(guard, index.error());
        return true;
    }
    auto running = running_process_names_in_index(guard.process_names_, *index);
    // With nothing running, running_ keeps its previous contents.
    if (running.empty()) return false;

    std::string names;
    {
        std::lock_guard lock(guard.list_lock_);
        guard.running_ = std::move(running);
        names = joined_process_names(guard.running_);
    }
    // Only the caller that flips stopped_ from false logs, so a repeated or concurrent stop logs
    // nothing.
    if (!guard.stopped_.exchange(true, std::memory_order_acq_rel)) {
        SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                      log::Event("cleanup_rule_process_guard_stopped")
                          .field("rule_id", guard.rule_id_)
                          .field("running_processes", names)
                          .text());
    }
    return true;
}

void fail_process_guard(RuleProcessGuard& guard, std::string_view message) {
    // failed_ is stored before stopped_ flips, so a reader that sees this stop also sees failed().
    // It is set even on a guard already stopped by a process, which turns that reason into items
    // skipped.
    guard.failed_.store(true, std::memory_order_release);
    if (guard.stopped_.exchange(true, std::memory_order_acq_rel)) return;
    SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                  log::Event("cleanup_rule_process_guard_failed")
                      .field("rule_id", guard.rule_id_)
                      .raw("error", bounded_log_value_of_str(message))
                      .text());
}

// Returns a copy made under list_lock_, never a half-replaced list.
std::vector<std::string> snapshot_guard_running_processes(const RuleProcessGuard& guard) {
    std::lock_guard lock(guard.list_lock_);
    return guard.running_;
}

util::CancellationCheck process_guard_stop_check(util::CancellationCheck operation_cancelled,
                                                 RuleProcessGuard& guard) {
    // Binds the guard by reference, so the callable must not outlive it.
    return [cancelled = std::move(operation_cancelled), &guard] { return check_rule_process_guard(cancelled, guard); };
}

}  // namespace sorrelbay::core::cleanup
