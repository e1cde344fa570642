// The inventory revision against the real (test prefix) registry: stable while nothing changes,
// moved by a new uninstall entry, and cancelled before any key is opened.

#include "platform/windows/inventory_revision.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace sorrelbay::platform::win {
namespace {

constexpr const wchar_t* kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string sources() { return "sources-1"; }

// Creates an uninstall entry under the current user for the life of the guard.
class UninstallEntry {
public:
    explicit UninstallEntry(std::wstring name) : path_(std::wstring(kUninstall) + L"\\" + std::move(name)) {
        HKEY key = nullptr;
        created_ = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    ~UninstallEntry() { RegDeleteKeyExW(HKEY_CURRENT_USER, path_.c_str(), KEY_WOW64_64KEY, 0); }
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;
    bool created() const noexcept { return created_; }

private:
    std::wstring path_;
    bool created_ = false;
};

TEST(InventoryRevision, StableUntilAnEntryIsAdded) {
    const util::CancellationCheck never = [] { return false; };
    const auto first = compute_application_inventory_revision(never, sources);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->size(), 64u);
    const auto second = compute_application_inventory_revision(never, sources);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);

    const auto other_sources = compute_application_inventory_revision(never, [] { return std::string("sources-2"); });
    ASSERT_TRUE(other_sources.has_value());
    EXPECT_NE(*first, *other_sources);

    {
        const UninstallEntry entry(L"SorrelbayRevisionTestEntry");
        ASSERT_TRUE(entry.created());
        const auto added = compute_application_inventory_revision(never, sources);
        ASSERT_TRUE(added.has_value());
        EXPECT_NE(*first, *added);
    }
}

TEST(InventoryRevision, CancelledBeforeTheFirstView) {
    const util::CancellationCheck cancelled = [] { return true; };
    bool asked = false;
    const auto revision = compute_application_inventory_revision(cancelled, [&] {
        asked = true;
        return std::string();
    });
    ASSERT_FALSE(revision.has_value());
    EXPECT_EQ(revision.error(), "windows_application_inventory_revision_cancelled");
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace sorrelbay::platform::win
