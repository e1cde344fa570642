#pragma once

// The walk over a registry key's subkey names by index, with the enumeration call passed in: the
// windows build passes RegEnumKeyExW (platform/windows/registry_subkey_names.hpp), tests pass a
// scripted registry. Bounded: a registry that keeps failing never makes it spin.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::platform {

inline constexpr std::uint32_t kRegistryNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS
inline constexpr std::uint32_t kRegistryMoreData = 234;     // ERROR_MORE_DATA: the name is too long
inline constexpr std::uint32_t kRegistrySubkeyWalkLimit = 1u << 20;
// A key that keeps failing to enumerate (deleted while it is walked) ends the walk after this many
// unreadable names in a row.
inline constexpr std::uint32_t kRegistryFailuresInARow = 16;

// Sets the name of the subkey at `index` and answers the Windows status of the call.
using RegistrySubkeyEnumerator = std::function<std::uint32_t(std::uint32_t index, std::u16string& name)>;

// Hears of each readable subkey: its name as the registry gives it, and as UTF-8.
using RegistrySubkeyVisitor = std::function<void(std::u16string_view name, std::string text)>;
// Hears of each subkey whose name cannot be read: the call's status, or 0 for a name that is not
// valid UTF-16.
using RegistrySubkeySkipped = std::function<void(std::uint32_t status)>;

// Indexes from 0 until "no more items". A name that cannot be read (a failed call, a name too
// long, one that is not valid UTF-16) is skipped and the walk goes on with the next index. Answers
// whether the walk reached the end of the enumeration: not after kRegistryFailuresInARow
// unreadable names in a row, nor at kRegistrySubkeyWalkLimit.
bool walk_registry_subkeys(const RegistrySubkeyEnumerator& enumerate, const RegistrySubkeyVisitor& visit,
                           const RegistrySubkeySkipped& skipped = {});

struct RegistrySubkeyNames {
    std::vector<std::string> names;  // in enumeration order
    // The walk reached the end of the enumeration.
    bool complete = false;
};

// The readable names of the walk above.
RegistrySubkeyNames walk_registry_subkey_names(const RegistrySubkeyEnumerator& enumerate);

}  // namespace sorrelbay::platform
