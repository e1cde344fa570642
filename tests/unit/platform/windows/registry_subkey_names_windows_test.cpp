/*
 * Checks collect_registry_subkey_names on a fresh key under HKEY_CURRENT_USER. An empty key lists
 * nothing and still reports complete. After four children are added, including one with braces and
 * one non-ASCII name, all four come back as UTF-8 names. The order is not relied on.
 */
#include "platform/windows/registry_subkey_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorrelbay::platform::win {
namespace {

constexpr const wchar_t* kTestKey = L"Software\\SorrelbayTests\\SubkeyNames";

TEST(RegistrySubkeyNames, ListsTheSubkeysOfAKey) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto empty = collect_registry_subkey_names(key);
    EXPECT_TRUE(empty.complete);
    EXPECT_TRUE(empty.names.empty());

    for (const wchar_t* name : {L"Beta", L"alpha", L"{0A1B}", L"\u00c9t\u00e9"}) {
        HKEY child = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
        RegCloseKey(child);
    }
    auto listed = collect_registry_subkey_names(key);
    EXPECT_TRUE(listed.complete);
    // std::sort compares bytes, so "Beta" comes before "alpha", and the name whose first byte is
    // above ASCII comes last.
    std::sort(listed.names.begin(), listed.names.end());
    EXPECT_EQ(listed.names, (std::vector<std::string>{"Beta", "alpha", "{0A1B}", "\xC3\x89t\xC3\xA9"}));
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
}

}  // namespace
}  // namespace sorrelbay::platform::win
