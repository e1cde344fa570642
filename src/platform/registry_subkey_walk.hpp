#pragma once

// The walk over a registry key's subkey names by index, with the enumeration call passed in: the
// windows build passes RegEnumKeyExW (platform/windows/registry_subkey_names.hpp), tests pass a
// scripted registry. Bounded: a registry that keeps failing never makes it spin.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorrelbay::platform {

inline constexpr std::uint32_t kRegistryNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS
inline constexpr std::uint32_t kRegistryMoreData = 234;     // ERROR_MORE_DATA: the name is too long
inline constexpr std::uint32_t kRegistrySubkeyWalkLimit = 1u << 20;

struct RegistrySubkeyNames {
    std::vector<std::string> names;  // in enumeration order
    // The walk reached the end of the enumeration.
    bool complete = false;
};

// Sets the name of the subkey at `index` and answers the Windows status of the call.
using RegistrySubkeyEnumerator = std::function<std::uint32_t(std::uint32_t index, std::u16string& name)>;

// Indexes from 0 until "no more items". A name that cannot be read (too long, or not valid
// UTF-16) is skipped and the walk goes on; any other failure ends the walk incomplete, as does
// reaching kRegistrySubkeyWalkLimit.
RegistrySubkeyNames walk_registry_subkey_names(const RegistrySubkeyEnumerator& enumerate);

}  // namespace sorrelbay::platform
