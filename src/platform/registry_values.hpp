#pragma once

// Reading registry keys through one small interface: the windows build wraps the system's keys
// (platform/windows/registry_key_windows.hpp), tests of both targets pass a scripted registry. The
// value conversions are pure, so every rule about types, NULs and lengths is checked on linux too.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/contracts/applications.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// Value types, as the registry numbers them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegLastKnownType = 11;

inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorBadFileType = 222;

// Which registry view a read goes through; the stored values are stable.
enum class RegistryView : std::uint8_t { Registry32 = 0, Registry64 = 1 };

inline constexpr std::uint32_t kKeyWow64Key64 = 0x0100;
inline constexpr std::uint32_t kKeyWow64Key32 = 0x0200;

// "machine" or "current-user".
std::string_view registry_scope_text(RegistryScope scope) noexcept;
// "Registry32" or "Registry64".
std::string_view registry_view_name(RegistryView view) noexcept;
std::uint32_t registry_view_flag(RegistryView view) noexcept;

// The error of a registry call that failed with a Windows error code, classified by that code on
// both targets (a scripted registry on linux fails with Windows codes too).
IoError registry_io_error(std::int32_t windows_code);

struct RegistryValueBytes {
    std::uint32_t type = 0;
    std::string bytes;
};

class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // The value's raw bytes and type (the empty name is the key's default value). A type number
    // above 11 fails with error 222; a missing value with error 2.
    virtual Result<RegistryValueBytes, IoError> value_bytes(std::string_view name) const = 0;
    // Sets the name of the subkey at `index` and answers the system's status: 0, 259 at the end,
    // or the error of the call.
    virtual std::uint32_t subkey_name_at(std::uint32_t index, std::u16string& name) const = 0;
    // The subkey, opened with the access of this key.
    virtual Result<std::unique_ptr<RegistryKey>, IoError> open_subkey(std::u16string_view name) const = 0;
};

// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ as text: UTF-16 with unpaired surrogates as U+FFFD and a
// trailing odd byte ignored, trailing NULs dropped, the remaining NULs of a multi-string as "\n".
// Any other type fails with error 222. Nothing is expanded.
Result<std::string, IoError> registry_string_of(const RegistryValueBytes& value);
// A 4-byte REG_DWORD, or a 4-byte REG_DWORD_BIG_ENDIAN byte-swapped; anything else fails with
// error 222.
Result<std::uint32_t, IoError> registry_dword_of(const RegistryValueBytes& value);

Result<std::string, IoError> query_registry_string(const RegistryKey& key, std::string_view name);
Result<std::uint32_t, IoError> query_registry_dword(const RegistryKey& key, std::string_view name);

// The value as text, or none when it is missing, unreadable or of another type.
std::optional<std::string> read_registry_text(const RegistryKey& key, std::string_view name);
// The value as a 32-bit number, or none.
std::optional<std::uint32_t> read_registry_dword(const RegistryKey& key, std::string_view name);

}  // namespace sorrelbay::platform
