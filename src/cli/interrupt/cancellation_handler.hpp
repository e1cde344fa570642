#pragma once

// The console interrupt handler of the process and its waiting thread "ctrl-c".

#include <functional>
#include <string>
#include <string_view>

#include "cli/interrupt/interrupt_state.hpp"
#include "base/result.hpp"

namespace sorrelbay::cli {

inline constexpr std::string_view kCancellationHandlerFailure =
    "failed to install the cancellation handler: Ctrl-C error: Unexpected system error";
inline constexpr std::string_view kInterruptThreadName = "ctrl-c";

// Blocks until the next interrupt; the error text when the wait fails.
using InterruptWait = std::function<Result<void, std::string>()>;
// Where the fatal report of a failed wait goes (standard error in the process).
using FatalReport = std::function<void(std::string_view)>;

// "Critical system error while waiting for Ctrl-C: <error>" and a line feed.
std::string interrupt_wait_failure_report(std::string_view error);

// The thread's loop: each event runs the state's interrupt handling, one after another. Returns
// only when a wait fails, after the fatal report; later events are still counted by the handler
// (so they still do not end the process) but nothing acts on them.
void ctrl_c_wait_loop(const InterruptState& state, const InterruptWait& wait, const FatalReport& report);

// Registers the process's console handler and starts the detached thread "ctrl-c" with its own
// copy of the state. Once per process. Fails with kCancellationHandlerFailure (never a system
// code); a handler that registered stays registered.
Result<void, std::string> install_cancellation_handler(const InterruptState& state);

}  // namespace sorrelbay::cli
