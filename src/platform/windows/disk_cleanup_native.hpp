#pragma once

// The native queries of the Disk Cleanup engine: the system Windows directory, the recycle bin
// (query and emptying, every drive), the process elevation, the registry reads of the handler
// keys, and the text forms of COM and system errors its failure texts use.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/disk_cleanup_sources.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform::win {

// "Error { code: HRESULT(0x80070005), message: "Access is denied." }": a COM error's debug form.
std::string com_error_text(HRESULT hresult);
// "<system message> (os error N)".
std::string os_error_text(std::uint32_t code);

// GetSystemWindowsDirectoryW, or "Windows system directory is unavailable".
Result<std::filesystem::path, std::string> windows_system_directory();

// Every drive's bins: "recycle bin query failed: <COM error>", or a negative size or count.
Result<RecycleBinInfo, std::string> query_recycle_bin();
// Empties every drive's bins without confirmation, progress window or sound.
RecycleBinEmptying empty_recycle_bin();

ProcessElevation query_process_elevation();

struct RegistryValueBytes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t type = 0;
};

// The raw value (the empty name reads the key's default value): a 2048-byte buffer first, grown
// to the reported size while the call answers ERROR_MORE_DATA. A type above 11 fails with
// ERROR_BAD_FILE_TYPE; any other failure is the call's system code.
Result<RegistryValueBytes, std::uint32_t> query_registry_value_bytes(HKEY key, std::wstring_view name);

}  // namespace sorrelbay::platform::win
