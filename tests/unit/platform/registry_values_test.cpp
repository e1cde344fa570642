/*
 * Tests the decoding of raw registry values, a type plus its bytes, into text or a DWORD, the
 * reads through a fake key built with FakeKey, and the names and flags of registry views and
 * scopes. Text comes from UTF-16LE data with trailing NULs dropped and multi-strings joined by
 * newlines; any other type is refused with kErrorBadFileType.
 */
#include "platform/registry_values.hpp"

#include <gtest/gtest.h>

#include "unit/platform/fake_registry.hpp"

namespace sorrelbay::platform {
namespace {

using testing::FakeKey;

// Builds a value straight from a type and bytes, so the tests can supply data a well-formed key
// would not hold.
RegistryValueBytes raw(std::uint32_t type, std::string bytes) { return {type, std::move(bytes)}; }

TEST(RegistryValues, TextOfStringTypes) {
    using namespace std::string_literals;
    struct Case {
        const char* label;
        RegistryValueBytes value;
        std::optional<std::string> text;
    };
    // Multi-string units a,NUL,NUL,b,NUL,NUL keep the empty part between the NULs as a blank line,
    // giving "a\n\nb"; bytes 00 D8 form a lone high surrogate that becomes U+FFFD.
    const Case cases[] = {
        {"plain", FakeKey::text_value("C:\\Tools"), "C:\\Tools"},
        {"expandable, not expanded", FakeKey::text_value("%ProgramFiles%\\x", kRegExpandSz), "%ProgramFiles%\\x"},
        {"several trailing NULs", raw(kRegSz, "a\0b\0\0\0\0\0"s), "ab"},
        {"odd trailing byte ignored", raw(kRegSz, "a\0b\0c"s), "ab"},
        {"multi-string", raw(kRegMultiSz, "a\0\0\0\0\0b\0\0\0\0\0"s), "a\n\nb"},
        {"unpaired surrogate", raw(kRegSz, "\x00\xD8x\0"s), "\xEF\xBF\xBDx"},
        {"empty", raw(kRegSz, ""), ""},
        {"a number is not text", FakeKey::dword_value(1), std::nullopt},
        {"binary is not text", raw(kRegBinary, "a\0"s), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto text = registry_string_of(c.value);
        // Turns the result into an optional so text and refusal cases compare against one expected
        // column.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text) << c.label;
        if (!text) {
            EXPECT_EQ(text.error().os_code(), std::optional<std::int32_t>(kErrorBadFileType)) << c.label;
        }
    }
}

TEST(RegistryValues, DwordOfNumberTypes) {
    using namespace std::string_literals;
    // A plain DWORD is little-endian and the big-endian type reads its bytes in order, so both
    // give 0x01020304; three bytes are too short and are refused.
    EXPECT_EQ(registry_dword_of(FakeKey::dword_value(0x01020304)).value_or(0), 0x01020304u);
    EXPECT_EQ(registry_dword_of(raw(kRegDwordBigEndian, "\x01\x02\x03\x04"s)).value_or(0), 0x01020304u);
    EXPECT_FALSE(registry_dword_of(raw(kRegDword, "\x01\x02\x03"s)));
    EXPECT_FALSE(registry_dword_of(FakeKey::text_value("1")));  // the text 1 is not the number 1
}

TEST(RegistryValues, ReadsThroughAKey) {
    auto root = std::make_shared<FakeKey>();
    // The builders return the key, so text and DWORD values chain on one key.
    root->text("Name", "App").dword("Size", 7);
    const auto key = testing::open_fake_key(root);
    EXPECT_EQ(read_registry_text(*key, "Name"), std::optional<std::string>("App"));
    // Reading text from a DWORD value yields nullopt rather than its number, while a missing name
    // gives a NotFound error from the query form.
    EXPECT_EQ(read_registry_text(*key, "Size"), std::nullopt);
    EXPECT_EQ(read_registry_dword(*key, "Size"), std::optional<std::uint32_t>(7));
    const auto missing = query_registry_string(*key, "Missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST(RegistryValues, ViewsAndScopes) {
    EXPECT_EQ(registry_view_name(RegistryView::Registry32), "Registry32");
    EXPECT_EQ(registry_view_name(RegistryView::Registry64), "Registry64");
    // Each view maps to its own flag value, used to select the 32-bit or 64-bit view when a key is
    // opened.
    EXPECT_EQ(registry_view_flag(RegistryView::Registry32), 0x200U);
    EXPECT_EQ(registry_view_flag(RegistryView::Registry64), 0x100U);
    EXPECT_EQ(registry_scope_text(RegistryScope::Machine), "machine");
    EXPECT_EQ(registry_scope_text(RegistryScope::CurrentUser), "current-user");
}

}  // namespace
}  // namespace sorrelbay::platform
