/*
 * Decodes a handler key's registry value into UTF-8 text and parses a class identifier from it.
 * Text values are read as little-endian UTF-16 byte pairs. The parser checks the length and the
 * dash positions first, then reads the first three groups as whole numbers and the last eight
 * bytes two digits at a time.
 */
#include "platform/disk_cleanup_handler_class.hpp"

#include "base/utf.hpp"

namespace sorrelbay::platform {

namespace {

// Either case is accepted; any other character gives none, which fails the whole group.
std::optional<std::uint8_t> hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// `digits` hexadecimal digits at `pos`.
std::optional<std::uint64_t> hex_group(std::string_view text, std::size_t pos, std::size_t digits) noexcept {
    // Shifts in four bits per digit, so "1a2b" gives 0x1a2b; there is no bounds check, and
    // parse_class_identifier's length check of 36 keeps every position it reads in range.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const auto digit = hex_digit(text[pos + i]);
        if (!digit) return std::nullopt;
        value = (value << 4) | *digit;
    }
    return value;
}

}  // namespace

std::optional<std::string> registry_value_text(std::span<const std::uint8_t> bytes, std::uint32_t type) {
    if (type != kRegistryTypeString && type != kRegistryTypeExpandString && type != kRegistryTypeMultiString) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Low byte first; the loop stops before a last odd byte, then the trailing zero units are
    // dropped, while zeros between a multi-string's parts stay.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return util::utf16_to_utf8_lossy(units);
}

std::string_view strip_class_braces(std::string_view text) noexcept {
    // Only a matching pair is removed: "{x" stays whole, and "{}" becomes empty.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') return text.substr(1, text.size() - 2);
    return text;
}

std::optional<ClassIdentifier> parse_class_identifier(std::string_view text) noexcept {
    // Dashes at 8, 13, 18 and 23 split the text into groups of 8, 4, 4, 4 and 12 digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    const auto data1 = hex_group(text, 0, 8);
    const auto data2 = hex_group(text, 9, 4);
    const auto data3 = hex_group(text, 14, 4);
    if (!data1 || !data2 || !data3) return std::nullopt;
    ClassIdentifier id{static_cast<std::uint32_t>(*data1), static_cast<std::uint16_t>(*data2),
                       static_cast<std::uint16_t>(*data3), {}};
    // The fourth and fifth groups both feed data4: two bytes at 19 and 21, skipping the dash at
    // 23, then six from the last group.
    constexpr std::array<std::size_t, 8> kBytePositions{19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < kBytePositions.size(); ++i) {
        const auto byte = hex_group(text, kBytePositions[i], 2);
        if (!byte) return std::nullopt;
        id.data4[i] = static_cast<std::uint8_t>(*byte);
    }
    return id;
}

}  // namespace sorrelbay::platform
