/*
 * Installs the console interrupt handler and runs the waiting thread that turns each interrupt
 * into the state's interrupt handling. install_cancellation_handler registers the platform handler
 * first, then starts a detached thread. The thread runs ctrl_c_wait_loop, which blocks in the wait
 * and calls handle_interrupt after each event. A failed wait writes a fatal report to stderr and
 * ends the loop.
 */
#include "cli/interrupt/cancellation_handler.hpp"

#include <system_error>
#include <thread>

#include "cli/output/output_stream.hpp"
#include "platform/console_interrupt.hpp"
#include "platform/thread_name.hpp"

namespace sorrelbay::cli {

std::string interrupt_wait_failure_report(std::string_view error) {
    std::string text("Critical system error while waiting for Ctrl-C: ");
    text.append(error);
    text.push_back('\n');
    return text;
}

void ctrl_c_wait_loop(const InterruptState& state, const InterruptWait& wait, const FatalReport& report) {
    while (true) {
        // Events are handled one at a time; handle_interrupt returns before the next wait.
        auto waited = wait();
        if (!waited) {
            // The loop ends after one report; the thread then exits with no further handling.
            report(interrupt_wait_failure_report(waited.error()));
            return;
        }
        state.handle_interrupt();
    }
}

Result<void, std::string> install_cancellation_handler(const InterruptState& state) {
    // If the thread cannot start afterwards, the handler registered here stays registered.
    if (!platform::install_console_interrupt_handler()) return Unexpected(std::string(kCancellationHandlerFailure));
    try {
        // The thread holds its own copy of the state; copies share the flag and slot through
        // shared pointers, so the command still sees what this thread sets.
        std::thread thread([state] {
            platform::name_current_thread(kInterruptThreadName);
            ctrl_c_wait_loop(state, platform::wait_for_console_interrupt,
                             [](std::string_view text) { write_to_stream(OutputStream::Stderr, text); });
        });
        // Never joined: the thread waits until the process ends.
        thread.detach();
    } catch (const std::system_error&) {
        // std::thread reports a failed start with std::system_error, which is turned into the
        // fixed failure text.
        return Unexpected(std::string(kCancellationHandlerFailure));
    }
    return {};
}

}  // namespace sorrelbay::cli
