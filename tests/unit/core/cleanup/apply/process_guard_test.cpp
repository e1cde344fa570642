// The rule's process guard: the one-second throttle of captures, a stop that stays, one log line
// per stop or failure, and cancellation that stops every poll without tripping the guard.

#include "core/cleanup/apply/process_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds a running-process index from bare names, with the optional second field of each process
// left empty.
rules::RunningProcessIndex index_of(std::vector<std::string> names) {
    platform::ProcessSnapshot snapshot;
    for (auto& name : names) snapshot.processes.push_back({std::move(name), std::nullopt});
    return applications::build_running_process_index(snapshot);
}

// A clock the test moves, and a capture that counts its calls and answers what the test set.
struct Seams {
    // The test moves this clock by hand. Starting at 100 s leaves room to move it backwards.
    Clock::time_point now = Clock::time_point(100s);
    int captures = 0;
    // Copied out on every capture, so a test can change the answer between polls.
    Result<rules::RunningProcessIndex, std::string> answer = index_of({});

    RunningProcessCapture capture() {
        // The lambda captures this, so the Seams must outlive the guard that holds the capture.
        return [this]() -> Result<rules::RunningProcessIndex, std::string> {
            ++captures;
            return answer;
        };
    }
    MonotonicClock clock() {
        return [this] { return now; };
    }
};

const util::CancellationCheck kNotCancelled = util::never_cancelled();

// With no required processes, the guard never captures, even after 10 s.
TEST(ProcessGuard, WithoutProcessesItNeverCapturesAndStopsOnlyOnCancel) {
    Seams seams;
    RuleProcessGuard guard("rule", {}, {}, seams.capture(), seams.clock());
    seams.now += 10s;
    EXPECT_FALSE(check_rule_process_guard(kNotCancelled, guard));
    EXPECT_EQ(seams.captures, 0);
    bool cancelled = true;
    // A cancellation ends the check, yet leaves the guard not stopped.
    EXPECT_TRUE(check_rule_process_guard([&] { return cancelled; }, guard));
    EXPECT_FALSE(guard.stopped());
}

TEST(ProcessGuard, CapturesOnlyAfterAWholeSecond) {
    struct Case {
        std::chrono::milliseconds elapsed;
        int captures;
    };
    // The throttle boundary is inclusive: 999 ms gives no capture, while 1000 ms and 1999 ms give
    // exactly one.
    for (const Case c : {Case{0ms, 0}, Case{999ms, 0}, Case{1000ms, 1}, Case{1999ms, 1}}) {
        Seams seams;
        RuleProcessGuard guard("rule", {"app.exe"}, {}, seams.capture(), seams.clock());
        seams.now += c.elapsed;
        EXPECT_FALSE(check_rule_process_guard(kNotCancelled, guard)) << c.elapsed.count();
        EXPECT_EQ(seams.captures, c.captures) << c.elapsed.count();
    }
    // A clock that went backwards counts as no time.
    Seams seams;
    RuleProcessGuard guard("rule", {"app.exe"}, {}, seams.capture(), seams.clock());
    // Moving the clock back 5 s must not count as elapsed time.
    seams.now -= 5s;
    EXPECT_FALSE(check_rule_process_guard(kNotCancelled, guard));
    EXPECT_EQ(seams.captures, 0);
}

TEST(ProcessGuard, AProcessThatStartsStopsTheRuleOnceAndForGood) {
    test::LogCapture logs("warn");
    Seams seams;
    RuleProcessGuard guard("rule.x", {"Other.exe", "App.EXE"}, {}, seams.capture(), seams.clock());
    // A running "app.exe" matches the rule's "App.EXE", and the stop reports it in the rule's
    // spelling.
    seams.answer = index_of({"app.exe"});
    seams.now += 1500ms;
    EXPECT_TRUE(check_rule_process_guard(kNotCancelled, guard));
    EXPECT_TRUE(guard.stopped());
    EXPECT_FALSE(guard.failed());
    EXPECT_EQ(snapshot_guard_running_processes(guard), std::vector<std::string>{"App.EXE"});
    // Five seconds later the answer is empty, yet the check still stops and captures stays 1. A
    // stop is final and ends polling.
    seams.now += 5s;
    seams.answer = index_of({});
    EXPECT_TRUE(check_rule_process_guard(kNotCancelled, guard));
    EXPECT_EQ(seams.captures, 1);
    // One log line for the stop, even though the guard was checked twice.
    EXPECT_EQ(logs.matching({"cleanup_rule_process_guard_stopped", "rule_id=rule.x", "running_processes=App.EXE"}).size(),
              1U);
}

TEST(ProcessGuard, AFailedCaptureStopsAsFailedAndLogsOnce) {
    test::LogCapture logs("warn");
    Seams seams;
    RuleProcessGuard guard("rule.y", {"app"}, {}, seams.capture(), seams.clock());
    // A failing capture stops the guard and also marks it failed.
    seams.answer = Unexpected(std::string("snapshot broke"));
    seams.now += 2s;
    EXPECT_TRUE(check_rule_process_guard(kNotCancelled, guard));
    EXPECT_TRUE(guard.stopped());
    EXPECT_TRUE(guard.failed());
    // A later failure on an already failed guard adds no log line.
    fail_process_guard(guard, "second failure");
    EXPECT_EQ(logs.matching({"cleanup_rule_process_guard_failed", "rule_id=rule.y", "error=\"snapshot broke\""}).size(),
              1U);
    EXPECT_TRUE(logs.matching({"second failure"}).empty());
    EXPECT_TRUE(snapshot_guard_running_processes(guard).empty());
}

TEST(ProcessGuard, StartsStoppedWhenTheStartCheckFoundProcesses) {
    Seams seams;
    // The fourth argument carries the start check's finding, so the guard begins stopped without
    // capturing.
    RuleProcessGuard guard("rule", {"app"}, {"app"}, seams.capture(), seams.clock());
    EXPECT_TRUE(guard.stopped());
    // The stop check is a callable built from the guard; it reports the stop with no capture.
    EXPECT_TRUE(process_guard_stop_check(kNotCancelled, guard)());
    EXPECT_EQ(seams.captures, 0);
}

TEST(ProcessGuard, RunningNamesFollowTheRuleOrderAndExecutableKeys) {
    // Per these expectations, matching ignores the directory, the ".exe" suffix and letter case.
    // The result follows the rule's list order, and "absent" drops out.
    const auto index = index_of({"C:/Tools/Code.exe", "steam"});
    EXPECT_EQ(running_process_names_in_index({"steam.exe", "absent", "code"}, index),
              (std::vector<std::string>{"steam.exe", "code"}));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
