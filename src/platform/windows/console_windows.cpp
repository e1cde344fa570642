#include <windows.h>

#include <cstdio>

#include "base/utf.hpp"
#include "platform/console.hpp"
#include "platform/stdin_line.hpp"

namespace sorrelbay::platform {

namespace {

HANDLE standard_handle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool is_console(DWORD which) {
    HANDLE handle = standard_handle(which);
    if (handle == nullptr) return false;
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// A console hands out UTF-16 whatever its code page. In line mode a call returns at most one line
// (the rest of a long line comes with the next call); zero units read, as after Ctrl-C, ends the
// input.
Result<std::string, IoError> read_console_line(HANDLE console) {
    constexpr DWORD kChunkUnits = 256;
    std::u16string units;
    for (;;) {
        wchar_t chunk[kChunkUnits];
        DWORD read = 0;
        if (!ReadConsoleW(console, chunk, kChunkUnits, &read, nullptr)) return Unexpected(IoError::last_os_error());
        if (read == 0) break;
        bool line_end = false;
        for (DWORD i = 0; i < read && !line_end; ++i) {
            const auto unit = static_cast<char16_t>(chunk[i]);
            line_end = unit == u'\r' || unit == u'\n';
            if (!line_end) units.push_back(unit);
        }
        if (line_end) break;
        // Every unit is at least one byte of UTF-8.
        if (units.size() > kMaxStdinLineBytes) return Unexpected(stdin_line_too_long_error());
    }
    auto text = util::utf16_to_utf8_strict(units);
    if (!text) return Unexpected(stdin_not_unicode_error());
    return finish_stdin_line(std::move(*text));
}

}  // namespace

bool stdin_is_terminal() noexcept { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() noexcept { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() noexcept { return is_console(STD_ERROR_HANDLE); }

Result<std::string, IoError> read_stdin_line() {
    HANDLE input = standard_handle(STD_INPUT_HANDLE);
    // A process started without standard input has nothing to read.
    if (input == nullptr) return std::string();
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) return read_console_line(input);
    // Byte by byte, so nothing after the line is taken from a shared pipe or file.
    return read_stdin_byte_line([input](char& byte) -> Result<bool, IoError> {
        DWORD read = 0;
        if (!ReadFile(input, &byte, 1, &read, nullptr)) {
            // The writer closed its end of the pipe: the end of input.
            if (GetLastError() == ERROR_BROKEN_PIPE) return false;
            return Unexpected(IoError::last_os_error());
        }
        return read == 1;
    });
}

Result<void, IoError> write_stderr_flushed(std::string_view text) {
    // Whatever the C stream still holds goes first, so the order of the output is kept.
    if (std::fflush(stderr) != 0) return Unexpected(IoError::last_os_error());
    HANDLE output = standard_handle(STD_ERROR_HANDLE);
    // Without standard error there is nobody to show the text to; that is no failure.
    if (output == nullptr) return {};
    while (!text.empty()) {
        const DWORD chunk = text.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!WriteFile(output, text.data(), chunk, &written, nullptr)) return Unexpected(IoError::last_os_error());
        if (written == 0) return Unexpected(IoError::from_kind(IoErrorKind::WriteZero, "failed to write whole buffer"));
        text.remove_prefix(written);
    }
    return {};
}

}  // namespace sorrelbay::platform
