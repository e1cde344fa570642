#pragma once

// The subkey names of an open registry key, in the registry's enumeration order.

#include <windows.h>

#include "platform/registry_subkey_walk.hpp"

namespace sorrelbay::platform::win {

// Names longer than 2048 UTF-16 units are skipped with the unreadable ones.
RegistrySubkeyNames collect_registry_subkey_names(HKEY key);

}  // namespace sorrelbay::platform::win
