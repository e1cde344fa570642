/*
 * Tests the process-wide cancellation handler. Installing it starts a thread named
 * kInterruptThreadName, which on non-Windows is found through /proc/self/task. Each later SIGINT
 * or SIGTERM sent to the process then reaches the InterruptState callback for the marked operation
 * kind, and the process keeps running. The second test pins the exact wait-failure report and the
 * install-failure message. On Windows the handler is only installed, then the test is skipped.
 */
#include "cli/interrupt/cancellation_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

namespace sorrelbay::cli {
namespace {

using namespace std::chrono_literals;

// Polls every 2 ms and gives up after 120 seconds, so a handler that never responds fails an
// expectation instead of hanging the run.
template <typename Predicate>
bool wait_until(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

#if !defined(_WIN32)
// Each thread's name is the first line of its comm file. If the directory cannot be opened, ec is
// set, the loop runs zero times and the result is false.
bool thread_named(const std::string& name) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) return true;
    }
    return false;
}
#endif

// The real handler of the process: installed once here, it stays for the rest of this test process.
TEST(CancellationHandler, SignalsReachTheMarkedOperationAndNeverEndTheProcess) {
#if defined(_WIN32)
    const InterruptState interrupt([](core::OperationKind) {});
    ASSERT_TRUE(install_cancellation_handler(interrupt));
    GTEST_SKIP() << "installed; console control events cannot be raised without a console under the test runner";
#else
    std::atomic<int> requests{0};
    const InterruptState interrupt([&](core::OperationKind kind) {
        if (kind == core::OperationKind::cleanup) requests.fetch_add(1);
    });
    ASSERT_TRUE(install_cancellation_handler(interrupt));
    // The thread starts asynchronously after install, so its name is polled rather than checked
    // once.
    EXPECT_TRUE(wait_until([] { return thread_named(std::string(kInterruptThreadName)); }));

    // The callback counts only cleanup requests, so requests counts exactly the signals handled
    // while this mark is held.
    const OperationKindGuard mark = enter_operation_kind(interrupt, core::OperationKind::cleanup);
    // Without the installed handler, SIGINT's default action would end the test process here.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    EXPECT_TRUE(wait_until([&] { return requests.load() == 1; }));
    EXPECT_TRUE(interrupt.cancel_requested());

    // SIGTERM takes the same route, moving the count from 1 to 2.
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return requests.load() == 2; }));

    // Signals of one kind can merge while pending, so each waits for its turn.
    for (int i = 3; i <= 6; ++i) {
        // Iteration i waits for count i, so the third SIGINT must bring requests to exactly 3
        // before the fourth is sent.
        ASSERT_EQ(kill(getpid(), SIGINT), 0);
        EXPECT_TRUE(wait_until([&] { return requests.load() == i; }));
    }
#endif
}

TEST(CancellationHandler, WaitFailureReportText) {
    // The report is the fixed prefix, the given text, then a newline.
    EXPECT_EQ(interrupt_wait_failure_report("x"), "Critical system error while waiting for Ctrl-C: x\n");
    EXPECT_EQ(kCancellationHandlerFailure,
              "failed to install the cancellation handler: Ctrl-C error: Unexpected system error");
}

}  // namespace
}  // namespace sorrelbay::cli
