/*
 * Bridges the system's error codes to the shared error types: a code's kind, its message text, and
 * the calling thread's last error code.
 */
#include <windows.h>

#include <string>

#include "base/utf.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

IoErrorKind io_error_kind_from_native_code(std::int32_t code) noexcept {
    return io_error_kind_from_windows_code(static_cast<std::uint32_t>(code));
}

std::string system_message_for_code(std::int32_t code) {
    wchar_t buffer[2048];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // Language 0 lets the system choose. The message is written into a fixed 2048-unit buffer, and
    // any failure of the call takes the fallback text.
    DWORD len = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, buffer,
                               static_cast<DWORD>(std::size(buffer)), nullptr);
    // The fallback names both the original code and FormatMessageW's own error, as in "OS Error
    // 1234 (FormatMessageW() returned error 15)".
    if (len == 0) {
        return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
               std::to_string(GetLastError()) + ")";
    }
    // The system ends its messages with a line break; the error text carries none.
    while (len > 0 && (buffer[len - 1] == L'\n' || buffer[len - 1] == L'\r' || buffer[len - 1] == L' ')) --len;
    return util::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), len));
}

std::int32_t last_native_error_code() noexcept { return static_cast<std::int32_t>(GetLastError()); }

}  // namespace sorrelbay::platform
