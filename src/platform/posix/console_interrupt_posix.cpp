#include <semaphore.h>
#include <signal.h>

#include <cerrno>

#include "platform/console_interrupt.hpp"
#include "platform/console_interrupt_counter.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

namespace {

// The event count. A signal handler may only post (sem_post is async-signal-safe).
sem_t g_events;

extern "C" void count_interrupt_signal(int) {
    const int saved = errno;
    sem_post(&g_events);
    errno = saved;
}

}  // namespace

Result<void, std::string> register_console_interrupt_counter() {
    if (sem_init(&g_events, 0, 0) != 0) return Unexpected(IoError::last_os_error().display());
    struct sigaction action {};
    action.sa_handler = count_interrupt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGTERM is a request to stop like Ctrl-C: the running operation gets its cancel, so an apply
    // ends between items instead of in the middle of one.
    for (const int signal_number : {SIGINT, SIGTERM}) {
        if (sigaction(signal_number, &action, nullptr) != 0) return Unexpected(IoError::last_os_error().display());
    }
    return {};
}

Result<void, std::string> wait_for_console_interrupt() {
    while (sem_wait(&g_events) != 0) {
        // A signal that lands on this thread interrupts the wait; it is no failure.
        if (errno != EINTR) return Unexpected(IoError::last_os_error().display());
    }
    return {};
}

}  // namespace sorrelbay::platform
