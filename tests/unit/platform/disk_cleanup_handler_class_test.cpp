/*
 * Checks how raw registry data becomes UTF-8 text and how a class-identifier string is stripped of
 * braces and parsed into its numeric parts. The registry tests build their input with utf16_bytes,
 * run it through every text type and some non-text types, and feed it malformed data; the
 * identifier tests accept upper- and lower-case hex with or without braces and reject several
 * broken shapes.
 */
#include "platform/disk_cleanup_handler_class.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

// Lays each UTF-16 unit out low byte first, so u'A' becomes 0x41, 0x00.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST(HandlerClass, RegistryTextValues) {
    const auto id = utf16_bytes(u"{8FCE5227-04DA-11D1-A004-00805F8ABE06}\0\0");
    for (const std::uint32_t type : {kRegistryTypeString, kRegistryTypeExpandString, kRegistryTypeMultiString}) {
        EXPECT_EQ(registry_value_text(id, type), "{8FCE5227-04DA-11D1-A004-00805F8ABE06}") << type;
    }
    EXPECT_FALSE(registry_value_text(id, 3));  // binary
    EXPECT_FALSE(registry_value_text(id, 4));  // a number
    // An odd trailing byte cannot form a unit and is dropped, leaving "ab".
    auto odd = utf16_bytes(u"ab");
    odd.push_back(0x41);
    EXPECT_EQ(registry_value_text(odd, kRegistryTypeString), "ab");
    // An unpaired high surrogate still decodes to some text instead of giving no value.
    EXPECT_EQ(registry_value_text(utf16_bytes(std::u16string(1, char16_t(0xD800))), kRegistryTypeString), "\xEF\xBF\xBD");
}

TEST(HandlerClass, BracesAndIdentifierShape) {
    const ClassIdentifier expected{0x8FCE5227, 0x04DA, 0x11D1, {0xA0, 0x04, 0x00, 0x80, 0x5F, 0x8A, 0xBE, 0x06}};
    EXPECT_EQ(parse_class_identifier(strip_class_braces("{8FCE5227-04DA-11D1-A004-00805F8ABE06}")), expected);
    EXPECT_EQ(parse_class_identifier(strip_class_braces("8fce5227-04da-11d1-a004-00805f8abe06")), expected);
    // Rejected shapes include a brace on one side only, empty text, misplaced hyphens, a non-hex
    // digit, one digit too many and doubled braces.
    for (const std::string_view invalid :
         {"{8FCE5227-04DA-11D1-A004-00805F8ABE06", "8FCE5227-04DA-11D1-A004-00805F8ABE06}", "{}", "",
          "8FCE522704DA-11D1-A004-00805F8ABE06-", "8FCE5227-04DA-11D1-A004-00805F8ABE0G",
          "8FCE5227-04DA-11D1-A004-00805F8ABE066", "{{8FCE5227-04DA-11D1-A004-00805F8ABE06}}"}) {
        EXPECT_FALSE(parse_class_identifier(strip_class_braces(invalid))) << invalid;
    }
    // Braces are stripped only as an enclosing pair, so a lone opening brace comes back unchanged.
    EXPECT_EQ(strip_class_braces("{"), "{");
}

}  // namespace
}  // namespace sorrelbay::platform
