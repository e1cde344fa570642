/*
 * Wraps the native calls the cleanup engine needs and turns their failures into text or system
 * codes. It covers the system Windows directory, the recycle bin across all drives, the process
 * token's elevation and raw registry values. It also supplies the two error formats the other
 * cleanup files put in their messages.
 */
#include "platform/windows/disk_cleanup_native.hpp"

#include <shellapi.h>

#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/disk_cleanup_log.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform::win {

namespace {

constexpr UINT kWindowsDirectoryBuffer = 32768;
constexpr DWORD kRegistryFirstBuffer = 2048;
constexpr DWORD kRegistryLargestType = 11;  // REG_QWORD
// A shrinking or growing value is read again; a value that keeps changing is given up on.
constexpr int kRegistryReadAttempts = 16;

}  // namespace

std::string com_error_text(HRESULT hresult) {
    return "Error { code: " + hresult_text(static_cast<std::int32_t>(hresult)) + ", message: \"" +
           system_message_for_code(static_cast<std::int32_t>(hresult)) + "\" }";
}

std::string os_error_text(std::uint32_t code) {
    return IoError::from_os_code(static_cast<std::int32_t>(code)).display();
}

Result<std::filesystem::path, std::string> windows_system_directory() {
    std::wstring buffer(kWindowsDirectoryBuffer, L'\0');
    const UINT length = GetSystemWindowsDirectoryW(buffer.data(), kWindowsDirectoryBuffer);
    // The call returns zero on failure and the needed size when the buffer is too small, so any
    // length at or above 32768 is rejected rather than read.
    if (length == 0 || length >= kWindowsDirectoryBuffer) {
        return Unexpected(std::string("Windows system directory is unavailable"));
    }
    buffer.resize(length);
    return std::filesystem::path(std::move(buffer));
}

Result<RecycleBinInfo, std::string> query_recycle_bin() {
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    // A null root path asks about the bins of all drives.
    const HRESULT hr = SHQueryRecycleBinW(nullptr, &info);
    if (FAILED(hr)) return Unexpected("recycle bin query failed: " + com_error_text(hr));
    // Both counts are signed; negatives are refused before the casts to unsigned would turn them
    // into huge values.
    if (info.i64Size < 0) return Unexpected(std::string("recycle bin query returned a negative size"));
    if (info.i64NumItems < 0) return Unexpected(std::string("recycle bin query returned a negative item count"));
    return RecycleBinInfo{static_cast<std::uint64_t>(info.i64Size), static_cast<std::uint64_t>(info.i64NumItems)};
}

RecycleBinEmptying empty_recycle_bin() {
    const HRESULT hr = SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    if (SUCCEEDED(hr)) return {true, {}};
    return {false, com_error_text(hr)};
}

ProcessElevation query_process_elevation() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return {false, GetLastError()};
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    const BOOL ok = GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &returned);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok) return {false, error};
    // A short answer is treated as a general failure, not as "not elevated".
    if (returned < sizeof elevation) return {false, ERROR_GEN_FAILURE};
    return {elevation.TokenIsElevated != 0, std::nullopt};
}

Result<RegistryValueBytes, std::uint32_t> query_registry_value_bytes(HKEY key, std::wstring_view name) {
    // Copied into a wstring so the name handed to RegQueryValueExW ends with a NUL.
    const std::wstring text(name);
    RegistryValueBytes value;
    DWORD size = kRegistryFirstBuffer;
    for (int attempt = 0; attempt < kRegistryReadAttempts; ++attempt) {
        value.bytes.assign(size, 0);
        DWORD type = 0;
        DWORD got = size;
        const LSTATUS status = RegQueryValueExW(key, text.c_str(), nullptr, &type, value.bytes.data(), &got);
        if (status == ERROR_MORE_DATA) {
            // A larger reported size is used directly: a 5000-byte value asked with 2048 bytes
            // gets 5000 next; if the reported size is not larger, the buffer doubles, 2048 to
            // 4096.
            size = got > size ? got : size * 2;
            continue;
        }
        if (status != ERROR_SUCCESS) return Unexpected(static_cast<std::uint32_t>(status));
        if (type > kRegistryLargestType) return Unexpected(static_cast<std::uint32_t>(ERROR_BAD_FILE_TYPE));
        // got now holds the bytes actually written, so the buffer shrinks to the value's length.
        value.bytes.resize(got);
        value.type = type;
        return value;
    }
    // Sixteen rounds of ERROR_MORE_DATA end with that code as the failure.
    return Unexpected(static_cast<std::uint32_t>(ERROR_MORE_DATA));
}

}  // namespace sorrelbay::platform::win
