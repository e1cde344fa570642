// The inventory revision against the real (test prefix) registry: stable while nothing changes,
// moved by a new uninstall entry, and cancelled before any key is opened.

#include "platform/windows/inventory_revision.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "unit/platform/windows/uninstall_test_keys.hpp"

namespace sorrelbay::platform::win {
namespace {

std::string sources() { return "sources-1"; }

TEST(InventoryRevision, StableUntilAnEntryIsAdded) {
    const testing::UninstallKeysLock lock;  // no other test process writes uninstall entries meanwhile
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
        const testing::UninstallEntry entry(HKEY_CURRENT_USER, KEY_WOW64_64KEY, L"SorrelbayRevisionTestEntry");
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
