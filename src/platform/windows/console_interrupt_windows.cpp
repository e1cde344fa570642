#include <windows.h>

#include <climits>
#include <cstdio>

#include "platform/console_interrupt.hpp"
#include "platform/console_interrupt_counter.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

namespace {

HANDLE g_events = nullptr;  // semaphore: one count per control event

// Runs on a thread of the system. Every event type is counted and reported handled. For the
// close, logoff and shutdown events the system still ends the process once this returns.
BOOL WINAPI count_console_event(DWORD) {
    ReleaseSemaphore(g_events, 1, nullptr);
    return TRUE;
}

}  // namespace

Result<void, std::string> register_console_interrupt_counter() {
    HANDLE events = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    if (events == nullptr) return Unexpected(IoError::last_os_error().display());
    g_events = events;
    if (!SetConsoleCtrlHandler(count_console_event, TRUE)) return Unexpected(IoError::last_os_error().display());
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
