#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

#include "platform/console_interrupt.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

namespace {

// The event count. A signal handler may only post (sem_post is async-signal-safe).
sem_t g_events;
std::once_flag g_install_once;
bool g_installed = false;
std::string g_install_error;

extern "C" void count_interrupt_signal(int) {
    const int saved = errno;
    sem_post(&g_events);
    errno = saved;
}

void install_once() {
    if (sem_init(&g_events, 0, 0) != 0) {
        g_install_error = IoError::last_os_error().display();
        return;
    }
    struct sigaction action {};
    action.sa_handler = count_interrupt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGTERM is a request to stop like Ctrl-C: the running operation gets its cancel, so an apply
    // ends between items instead of in the middle of one.
    for (const int signal_number : {SIGINT, SIGTERM}) {
        if (sigaction(signal_number, &action, nullptr) != 0) {
            g_install_error = IoError::last_os_error().display();
            return;
        }
    }
    g_installed = true;
}

}  // namespace

Result<void, std::string> install_console_interrupt_handler() {
    std::call_once(g_install_once, install_once);
    if (!g_installed) return Unexpected(g_install_error);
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
