/*
 * Walks a key's subkeys by index through the enumerator it is given. Readable names go to a
 * visitor, and unreadable ones are reported. The names walk collects the readable names in order,
 * with a flag for reaching the end.
 */
#include "platform/registry_subkey_walk.hpp"

#include "base/utf.hpp"

namespace sorrelbay::platform {

bool walk_registry_subkeys(const RegistrySubkeyEnumerator& enumerate, const RegistrySubkeyVisitor& visit,
                           const RegistrySubkeySkipped& skipped) {
    std::u16string name;
    std::uint32_t failures_in_a_row = 0;
    for (std::uint32_t index = 0; index < kRegistrySubkeyWalkLimit; ++index) {
        // This is checked before each call. After kRegistryFailuresInARow unreadable names in a
        // row, the walk ends unfinished, even if the next index would have answered the end.
        if (failures_in_a_row >= kRegistryFailuresInARow) return false;
        name.clear();
        const std::uint32_t status = enumerate(index, name);
        if (status == kRegistryNoMoreItems) return true;
        // A nonzero status skips the name without converting it. A zero status with invalid UTF-16
        // is reported to `skipped` as 0.
        auto text = status == 0 ? util::utf16_to_utf8_strict(name) : std::nullopt;
        if (!text) {
            ++failures_in_a_row;
            if (skipped) skipped(status);
            continue;
        }
        failures_in_a_row = 0;
        visit(name, std::move(*text));
    }
    return false;
}

RegistrySubkeyNames walk_registry_subkey_names(const RegistrySubkeyEnumerator& enumerate) {
    RegistrySubkeyNames out;
    out.complete = walk_registry_subkeys(enumerate,
                                         [&](std::u16string_view, std::string text) { out.names.push_back(std::move(text)); });
    return out;
}

}  // namespace sorrelbay::platform
