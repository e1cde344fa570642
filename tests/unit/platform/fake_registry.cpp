/*
 * Backs the test registry with FakeKey trees. A FakeRegistryKey wraps a shared key: it reads
 * values by name, lists subkeys by index and opens them by name, returning planted error codes
 * where the tree has them. The FakeKey builders store text as UTF-16 code units written low byte
 * first, and numbers as four bytes, low byte first.
 */
#include "unit/platform/fake_registry.hpp"

#include "base/utf.hpp"

namespace sorrelbay::platform::testing {

namespace {

class FakeRegistryKey final : public RegistryKey {
public:
    explicit FakeRegistryKey(std::shared_ptr<const FakeKey> key) : key_(std::move(key)) {}

    Result<RegistryValueBytes, IoError> value_bytes(std::string_view name) const override {
        const auto found = key_->values.find(std::string(name));
        if (found == key_->values.end()) return Unexpected(registry_io_error(kErrorFileNotFound));
        return found->second;
    }

    std::uint32_t subkey_name_at(std::uint32_t index, std::u16string& name) const override {
        // A planted enumeration error wins over a real name at that index.
        if (const auto error = key_->enumeration_errors.find(index); error != key_->enumeration_errors.end()) {
            return error->second;
        }
        // Past the last subkey, 259 is returned to end the listing; 0 means a name was written.
        if (index >= key_->subkeys.size()) return 259;
        name = key_->subkeys[index].first;
        return 0;
    }

    Result<std::unique_ptr<RegistryKey>, IoError> open_subkey(std::u16string_view name) const override {
        // Subkeys are searched in insertion order and the first equal name wins; a planted
        // open_error is returned instead of the key.
        for (const auto& [subkey_name, subkey] : key_->subkeys) {
            if (subkey_name != name) continue;
            if (subkey->open_error) return Unexpected(registry_io_error(*subkey->open_error));
            return open_fake_key(subkey);
        }
        return Unexpected(registry_io_error(kErrorFileNotFound));
    }

private:
    std::shared_ptr<const FakeKey> key_;
};

}  // namespace

FakeKey& FakeKey::add(std::string_view name) {
    // The returned reference points into the shared FakeKey, not into the vector, so adding more
    // subkeys leaves it valid.
    subkeys.emplace_back(util::utf8_to_utf16_lossy(name), std::make_shared<FakeKey>());
    return *subkeys.back().second;
}

FakeKey& FakeKey::set(std::string_view name, RegistryValueBytes value) {
    values[std::string(name)] = std::move(value);
    return *this;
}

RegistryValueBytes FakeKey::text_value(std::string_view text, std::uint32_t type) {
    RegistryValueBytes value{type, {}};
    for (const char16_t unit : util::encode_wide_nul(text)) {
        value.bytes.push_back(static_cast<char>(unit & 0xFF));
        value.bytes.push_back(static_cast<char>(unit >> 8));
    }
    return value;
}

RegistryValueBytes FakeKey::dword_value(std::uint32_t number) {
    RegistryValueBytes value{kRegDword, {}};
    // For example, 0x01020304 gives the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return value;
}

std::unique_ptr<RegistryKey> open_fake_key(std::shared_ptr<const FakeKey> key) {
    return std::make_unique<FakeRegistryKey>(std::move(key));
}

}  // namespace sorrelbay::platform::testing
