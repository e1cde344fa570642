#include "platform/registry_subkey_walk.hpp"

#include "base/utf.hpp"

namespace sorrelbay::platform {

RegistrySubkeyNames walk_registry_subkey_names(const RegistrySubkeyEnumerator& enumerate) {
    RegistrySubkeyNames out;
    std::u16string name;
    for (std::uint32_t index = 0; index < kRegistrySubkeyWalkLimit; ++index) {
        name.clear();
        const std::uint32_t status = enumerate(index, name);
        if (status == kRegistryNoMoreItems) {
            out.complete = true;
            return out;
        }
        if (status == kRegistryMoreData) continue;
        if (status != 0) return out;
        if (auto text = util::utf16_to_utf8_strict(name)) out.names.push_back(std::move(*text));
    }
    return out;
}

}  // namespace sorrelbay::platform
