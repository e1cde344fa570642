#pragma once

// The class of a Disk Cleanup handler as its registry key names it: the key's default value as
// text, one pair of braces stripped, then a class identifier of 36 characters in the groups
// 8-4-4-4-12. Pure, so both targets test it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorrelbay::platform {

inline constexpr std::uint32_t kRegistryTypeString = 1;          // REG_SZ
inline constexpr std::uint32_t kRegistryTypeExpandString = 2;    // REG_EXPAND_SZ
inline constexpr std::uint32_t kRegistryTypeMultiString = 7;     // REG_MULTI_SZ

// A text value (string, expandable string, multi-string) decoded from UTF-16 with trailing zero
// characters removed; none for any other type. Unpaired surrogates become U+FFFD and a trailing
// odd byte is ignored.
std::optional<std::string> registry_value_text(std::span<const std::uint8_t> bytes, std::uint32_t type);

struct ClassIdentifier {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    friend bool operator==(const ClassIdentifier&, const ClassIdentifier&) = default;
};

// "{...}" loses its braces when the text is at least two characters long; anything else stays.
std::string_view strip_class_braces(std::string_view text) noexcept;

// Hexadecimal digits of either case, 8-4-4-4-12, nothing else.
std::optional<ClassIdentifier> parse_class_identifier(std::string_view text) noexcept;

}  // namespace sorrelbay::platform
