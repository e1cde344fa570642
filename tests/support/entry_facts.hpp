#pragma once

// Entry facts for fakes: the attributes decide the type as the windows reader does.

#include <cstdint>
#include <optional>

#include "platform/entry_facts.hpp"

namespace sorrelbay::test {

inline platform::EntryFacts entry_facts_of(std::uint32_t attributes, std::optional<std::uint64_t> device = std::nullopt,
                                           std::optional<std::uint64_t> mount = std::nullopt) {
    platform::EntryFacts facts;
    facts.attributes = attributes;
    if ((attributes & platform::kRefusedEntryAttributes) != 0) {
        facts.type = platform::EntryType::Link;
    } else if ((attributes & platform::kAttributeDirectory) != 0) {
        facts.type = platform::EntryType::Directory;
    }
    facts.device = device;
    facts.mount = mount;
    return facts;
}

}  // namespace sorrelbay::test
