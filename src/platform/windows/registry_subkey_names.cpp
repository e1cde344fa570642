#include "platform/windows/registry_subkey_names.hpp"

#include <vector>

namespace sorrelbay::platform::win {

namespace {

constexpr DWORD kSubkeyNameLimit = 2048;

}  // namespace

RegistrySubkeyNames collect_registry_subkey_names(HKEY key) {
    std::vector<wchar_t> buffer(kSubkeyNameLimit + 1);
    return walk_registry_subkey_names([&](std::uint32_t index, std::u16string& name) -> std::uint32_t {
        DWORD length = static_cast<DWORD>(buffer.size());
        const LSTATUS status = RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
        if (length > kSubkeyNameLimit) return kRegistryMoreData;
        name.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
        return 0;
    });
}

}  // namespace sorrelbay::platform::win
