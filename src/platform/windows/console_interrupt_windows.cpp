#include <windows.h>

#include <climits>
#include <cstdio>
#include <mutex>

#include "platform/console_interrupt.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

namespace {

HANDLE g_events = nullptr;  // semaphore: one count per control event
std::once_flag g_install_once;
bool g_installed = false;
std::string g_install_error;

// Runs on a thread of the system. Every event type is counted and reported handled. For the
// close, logoff and shutdown events the system still ends the process once this returns.
BOOL WINAPI count_console_event(DWORD) {
    ReleaseSemaphore(g_events, 1, nullptr);
    return TRUE;
}

void install_once() {
    HANDLE events = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    if (events == nullptr) {
        g_install_error = IoError::last_os_error().display();
        return;
    }
    g_events = events;
    if (!SetConsoleCtrlHandler(count_console_event, TRUE)) {
        g_install_error = IoError::last_os_error().display();
        return;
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
    const DWORD result = WaitForSingleObject(g_events, INFINITE);
    if (result == WAIT_OBJECT_0) return {};
    if (result == WAIT_FAILED) return Unexpected(IoError::last_os_error().display());
    char text[80];
    std::snprintf(text, sizeof text, "WaitForSingleObject(), unexpected return value \"%lx\"",
                  static_cast<unsigned long>(result));
    return Unexpected(std::string(text));
}

}  // namespace sorrelbay::platform
