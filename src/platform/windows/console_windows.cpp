#include <windows.h>

#include "platform/console.hpp"

namespace sorrelbay::platform {

namespace {
bool is_console(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}
}  // namespace

bool stdout_is_terminal() noexcept { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() noexcept { return is_console(STD_ERROR_HANDLE); }

}  // namespace sorrelbay::platform
