// The system's registry keys behind the reading interface, on keys the test writes.

#include "platform/windows/registry_key_windows.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform::win {
namespace {

// The key lives under HKEY_CURRENT_USER and is deleted before and after the test, so values left
// by an earlier failed run cannot affect the reads.
constexpr const wchar_t* kTestKey = L"Software\\SorrelbayTests\\RegistryKey";

TEST(RegistryKeyWindows, ValuesAndSubkeysOfARealKey) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring text = L"C:\\Tools";
    const std::wstring long_text(3000, L'x');  // more than the first read's buffer
    // The literal adds its own terminator, so sizeof covers a, NUL, b, NUL, NUL. That final double
    // NUL ends a multi-string, which reads back as "a\nb".
    const wchar_t multi[] = L"a\0b\0";
    const DWORD number = 7;
    // The byte count includes the terminating NUL: for "C:\\Tools", (8 + 1) * 2 = 18 bytes.
    RegSetValueExW(key, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegSetValueExW(key, L"Long", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(long_text.c_str()),
                   static_cast<DWORD>((long_text.size() + 1) * 2));
    RegSetValueExW(key, L"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    HKEY child = nullptr;
    RegCreateKeyExW(key, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
    RegCloseKey(child);
    RegCloseKey(key);

    auto opened = open_registry_key(HKEY_CURRENT_USER, u"Software\\SorrelbayTests\\RegistryKey", KEY_READ);
    ASSERT_TRUE(opened);
    const RegistryKey& reader = **opened;
    EXPECT_EQ(read_registry_text(reader, "Text"), std::optional<std::string>("C:\\Tools"));
    // read_registry_text also accepts REG_EXPAND_SZ. The length of 3000 shows that the whole value
    // arrived after the first buffer proved too small.
    EXPECT_EQ(read_registry_text(reader, "Long").value_or("").size(), 3000u);
    EXPECT_EQ(read_registry_text(reader, "Multi"), std::optional<std::string>("a\nb"));
    EXPECT_EQ(read_registry_dword(reader, "Number"), std::optional<std::uint32_t>(7));
    const auto missing = reader.value_bytes("Missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);

    std::u16string name;
    EXPECT_EQ(reader.subkey_name_at(0, name), 0u);
    EXPECT_EQ(name, u"Child");
    // The key has only one subkey, at index 0, so index 1 must return 259 rather than 0.
    EXPECT_EQ(reader.subkey_name_at(1, name), 259u);
    EXPECT_TRUE(reader.open_subkey(u"Child"));
    EXPECT_EQ(reader.open_subkey(u"None").error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(open_registry_key(HKEY_CURRENT_USER, u"Software\\SorrelbayTests\\Absent", KEY_READ).error().kind(),
              IoErrorKind::NotFound);
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
}

}  // namespace
}  // namespace sorrelbay::platform::win
