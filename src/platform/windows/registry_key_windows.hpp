#pragma once

// The system's registry keys behind the RegistryKey interface.

#include <windows.h>

#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "platform/registry_values.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform::win {

// Opens `path` below `root` with `access` (KEY_READ or-ed with a view flag); subkeys are opened
// with the same access. The key is closed when the object ends.
Result<std::unique_ptr<RegistryKey>, IoError> open_registry_key(HKEY root, std::u16string_view path, REGSAM access);

// The same call for the few that need the key itself (the Disk Cleanup handlers are given it):
// the system status on failure. The path is read up to a NUL; open_registry_key refuses one first.
Result<UniqueRegistryKey, std::uint32_t> open_native_registry_key(HKEY root, std::u16string_view path, REGSAM access);

}  // namespace sorrelbay::platform::win
