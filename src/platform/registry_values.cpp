/*
 * Turns raw registry values into text and 32-bit numbers, and builds the query and read helpers on
 * RegistryKey::value_bytes. The query forms pass on either the key's error or the conversion's
 * error, and the read forms turn any failure into none. A wrong type or size fails with
 * kErrorBadFileType through registry_io_error, which classifies Windows codes on both targets.
 */
#include "platform/registry_values.hpp"

#include "base/utf.hpp"

namespace sorrelbay::platform {

namespace {

IoError bad_type() { return registry_io_error(kErrorBadFileType); }

}  // namespace

IoError registry_io_error(std::int32_t windows_code) {
#if defined(_WIN32)
    return IoError::from_os_code(windows_code);
#else
    // Off Windows, the kind is classified from the Windows code and the message carries the
    // number: for example, 2 gives "registry error (os error 2)".
    return IoError::from_parts(io_error_kind_from_windows_code(static_cast<std::uint32_t>(windows_code)), windows_code,
                               "registry error (os error " + std::to_string(windows_code) + ")");
#endif
}

std::string_view registry_scope_text(RegistryScope scope) noexcept {
    // Any scope other than Machine reads as current-user. The view helpers below likewise treat
    // anything that is not Registry32 as the 64-bit view.
    return scope == RegistryScope::Machine ? "machine" : "current-user";
}

std::string_view registry_view_name(RegistryView view) noexcept {
    return view == RegistryView::Registry32 ? "Registry32" : "Registry64";
}

std::uint32_t registry_view_flag(RegistryView view) noexcept {
    return view == RegistryView::Registry32 ? kKeyWow64Key32 : kKeyWow64Key64;
}

Result<std::string, IoError> registry_string_of(const RegistryValueBytes& value) {
    if (value.type != kRegSz && value.type != kRegExpandSz && value.type != kRegMultiSz) {
        return Unexpected(bad_type());
    }
    std::u16string units;
    units.reserve(value.bytes.size() / 2);
    // Each unit is a little-endian byte pair, and the loop stops before a lone final byte.
    // Example: REG_MULTI_SZ bytes a,0,0,0,b,0,0,0,0,0 give the units a, NUL, b, NUL, NUL. Dropping
    // the trailing NULs leaves a, NUL, b, and the text is a, a newline, then b.
    for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(value.bytes[i]) |
                                              (static_cast<unsigned char>(value.bytes[i + 1]) << 8)));
    }
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    if (value.type == kRegMultiSz) {
        for (auto& unit : units) {
            if (unit == u'\0') unit = u'\n';
        }
    }
    return util::utf16_to_utf8_lossy(units);
}

Result<std::uint32_t, IoError> registry_dword_of(const RegistryValueBytes& value) {
    if (value.bytes.size() != 4 || (value.type != kRegDword && value.type != kRegDwordBigEndian)) {
        return Unexpected(bad_type());
    }
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // REG_DWORD is little-endian, so its bytes are read from last to first while shifting
        // left. Bytes 01 02 03 04 give 0x04030201 as REG_DWORD, or 0x01020304 as
        // REG_DWORD_BIG_ENDIAN.
        const std::size_t at = value.type == kRegDword ? 3 - i : i;
        number = (number << 8) | static_cast<unsigned char>(value.bytes[at]);
    }
    return number;
}

Result<std::string, IoError> query_registry_string(const RegistryKey& key, std::string_view name) {
    auto value = key.value_bytes(name);
    if (!value) return Unexpected(std::move(value).error());
    return registry_string_of(*value);
}

Result<std::uint32_t, IoError> query_registry_dword(const RegistryKey& key, std::string_view name) {
    auto value = key.value_bytes(name);
    if (!value) return Unexpected(std::move(value).error());
    return registry_dword_of(*value);
}

std::optional<std::string> read_registry_text(const RegistryKey& key, std::string_view name) {
    auto text = query_registry_string(key, name);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::uint32_t> read_registry_dword(const RegistryKey& key, std::string_view name) {
    auto number = query_registry_dword(key, name);
    if (!number) return std::nullopt;
    return *number;
}

}  // namespace sorrelbay::platform
