/*
 * Puts an opened system registry key behind the RegistryKey interface. SystemRegistryKey owns the
 * handle, reads values into a buffer that grows as needed, takes subkey names from
 * registry_subkey_name_at, and opens subkeys with the same access it was opened with.
 * open_registry_key refuses a NUL in the path and then opens through open_native_registry_key,
 * which returns either the raw handle or the system status.
 */
#include "platform/windows/registry_key_windows.hpp"

#include <string>

#include "base/utf.hpp"
#include "platform/windows/registry_subkey_names.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform::win {

namespace {

// Bytes tried on the first query; a larger value costs at least one more round.
constexpr DWORD kInitialValueBuffer = 2048;
// A value that keeps growing between the size query and the read is given up after this many
// rounds instead of being chased for ever.
constexpr int kValueReadRounds = 8;

class SystemRegistryKey final : public RegistryKey {
public:
    SystemRegistryKey(HKEY key, REGSAM access) noexcept : key_(key), access_(access) {}

    // On ERROR_MORE_DATA the query has reported the size it needs, and the buffer is remade two
    // bytes larger before the next try. For example, a 5000-byte value takes a 2048-byte round,
    // then a 5002-byte one.
    Result<RegistryValueBytes, IoError> value_bytes(std::string_view name) const override {
        const std::u16string wide_name = util::encode_wide_nul(name);
        const auto* wide = reinterpret_cast<const wchar_t*>(wide_name.c_str());
        std::string buffer(kInitialValueBuffer, '\0');
        for (int round = 0; round < kValueReadRounds; ++round) {
            DWORD type = 0;
            DWORD size = static_cast<DWORD>(buffer.size());
            const LSTATUS status =
                RegQueryValueExW(key_.get(), wide, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
            if (status == ERROR_MORE_DATA) {
                buffer.assign(static_cast<std::size_t>(size) + 2, '\0');
                continue;
            }
            if (status != ERROR_SUCCESS) return Unexpected(registry_io_error(status));
            // Types above kRegLastKnownType are refused as a bad file type instead of being handed
            // on.
            if (type > kRegLastKnownType) return Unexpected(registry_io_error(kErrorBadFileType));
            // size now holds the bytes written, so the buffer is cut to the value's length.
            buffer.resize(size);
            return RegistryValueBytes{type, std::move(buffer)};
        }
        return Unexpected(registry_io_error(ERROR_MORE_DATA));
    }

    std::uint32_t subkey_name_at(std::uint32_t index, std::u16string& name) const override {
        return registry_subkey_name_at(key_.get(), index, name);
    }

    Result<std::unique_ptr<RegistryKey>, IoError> open_subkey(std::u16string_view name) const override {
        return open_registry_key(key_.get(), name, access_);
    }

private:
    // Closed when the object ends; access_ is reused for every subkey opened from this one.
    win::UniqueRegistryKey key_;
    REGSAM access_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>, IoError> open_registry_key(HKEY root, std::u16string_view path, REGSAM access) {
    if (util::contains_nul(path)) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "registry path contains a NUL character"));
    }
    auto key = open_native_registry_key(root, path, access);
    if (!key) return Unexpected(registry_io_error(static_cast<std::int32_t>(key.error())));
    // release passes ownership of the handle to SystemRegistryKey, which closes it from then on.
    return std::unique_ptr<RegistryKey>(std::make_unique<SystemRegistryKey>(key->release(), access));
}

// Failures come back as the raw LSTATUS, so callers can test the code itself.
Result<UniqueRegistryKey, std::uint32_t> open_native_registry_key(HKEY root, std::u16string_view path, REGSAM access) {
    const std::u16string wide = util::encode_wide_nul(path);
    UniqueRegistryKey key;
    const LSTATUS status = RegOpenKeyExW(root, reinterpret_cast<const wchar_t*>(wide.c_str()), 0, access, key.out());
    if (status != ERROR_SUCCESS) return Unexpected(static_cast<std::uint32_t>(status));
    return key;
}

}  // namespace sorrelbay::platform::win
