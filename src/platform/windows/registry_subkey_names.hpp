#pragma once

// The subkey names of an open registry key, in the registry's enumeration order.

#include <windows.h>

#include "platform/registry_subkey_walk.hpp"

namespace sorrelbay::platform::win {

// One enumeration call: sets the name of the subkey at `index` and answers the system's status;
// a name longer than 2048 UTF-16 units answers kRegistryMoreData.
std::uint32_t registry_subkey_name_at(HKEY key, std::uint32_t index, std::u16string& name);

// Names longer than 2048 UTF-16 units are skipped with the unreadable ones.
RegistrySubkeyNames collect_registry_subkey_names(HKEY key);

}  // namespace sorrelbay::platform::win
