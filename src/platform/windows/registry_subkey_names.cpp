/*
 * Reads registry subkey names one index at a time into a fixed buffer, and collects every name
 * through walk_registry_subkey_names.
 */
#include "platform/windows/registry_subkey_names.hpp"

#include <array>

namespace sorrelbay::platform::win {

namespace {

constexpr DWORD kSubkeyNameLimit = 2048;

}  // namespace

std::uint32_t registry_subkey_name_at(HKEY key, std::uint32_t index, std::u16string& name) {
    // One unit past the limit, so a name of exactly 2048 units still fits together with its NUL.
    std::array<wchar_t, kSubkeyNameLimit + 1> buffer{};
    DWORD length = static_cast<DWORD>(buffer.size());
    const LSTATUS status = RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    if (length > kSubkeyNameLimit) return kRegistryMoreData;
    // On success, length excludes the NUL.
    name.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
    return 0;
}

RegistrySubkeyNames collect_registry_subkey_names(HKEY key) {
    return walk_registry_subkey_names(
        [&](std::uint32_t index, std::u16string& name) { return registry_subkey_name_at(key, index, name); });
}

}  // namespace sorrelbay::platform::win
