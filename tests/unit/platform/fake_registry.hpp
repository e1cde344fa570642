#pragma once

// A scripted registry for the tests of both targets: keys with values and subkeys in enumeration
// order, and failures planted where a test wants them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_values.hpp"

namespace sorrelbay::platform::testing {

struct FakeKey {
    std::map<std::string, RegistryValueBytes> values;
    std::vector<std::pair<std::u16string, std::shared_ptr<FakeKey>>> subkeys;
    std::optional<std::int32_t> open_error;               // opening this key fails with the code
    std::map<std::uint32_t, std::uint32_t> enumeration_errors;  // the call at an index fails

    // Adds a subkey at the end of the enumeration (UTF-8 name).
    FakeKey& add(std::string_view name);
    FakeKey& set(std::string_view name, RegistryValueBytes value);
    FakeKey& text(std::string_view name, std::string_view value) { return set(name, text_value(value)); }
    FakeKey& dword(std::string_view name, std::uint32_t value) { return set(name, dword_value(value)); }

    static RegistryValueBytes text_value(std::string_view text, std::uint32_t type = kRegSz);
    static RegistryValueBytes dword_value(std::uint32_t value);
};

std::unique_ptr<RegistryKey> open_fake_key(std::shared_ptr<const FakeKey> key);

}  // namespace sorrelbay::platform::testing
