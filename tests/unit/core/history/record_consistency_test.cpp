/*
 * Calls the per-category consistency checks directly, using records and details built in each
 * test, and compares the returned message with the expected constant or nullopt. File cleanup is
 * checked for its item limit and for whether listed plus omitted items match the selected count.
 * The uninstall, startup, optimisation and privacy checks are each driven through passing and
 * failing variants.
 */
#include "core/history/record_consistency.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace sorrelbay::core::history {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Builds a LargeFileCleanup record holding `items` copies of one deleted item, with the given
// omitted and selected counts.
std::optional<std::string_view> file_check(std::size_t items, std::uint64_t omitted, std::uint64_t selected) {
    OperationRecord record;
    record.category = OperationCategory::LargeFileCleanup;
    record.selectedItemCount = selected;
    FileCleanupOperationDetails details;
    details.items.resize(items, FileCleanupHistoryItem{"C:\\f", FileCleanupItemStatus::Deleted});
    details.omittedItemCount = omitted;
    return check_file_cleanup_consistency(record, details);
}

TEST(RecordConsistency, FileCleanupLimitComesBeforeCounts) {
    // 200 listed plus 5 omitted matches 205 selected and passes. 201 items fail on the limit
    // whether the counts match (206) or not (0), so the limit is checked first.
    EXPECT_EQ(file_check(200, 5, 205), std::nullopt);
    EXPECT_EQ(file_check(201, 5, 206), kFileCleanupItemLimitMessage);
    EXPECT_EQ(file_check(201, 0, 0), kFileCleanupItemLimitMessage);
    // 205 items in total against 204 selected fails on the counts alone.
    EXPECT_EQ(file_check(200, 5, 204), kFileCleanupCountsMessage);
    EXPECT_EQ(file_check(0, 0, 0), std::nullopt);
    // No items and none omitted pass only with a selected count of 0.
    EXPECT_EQ(file_check(0, 0, 1), kFileCleanupCountsMessage);
    // The sum saturates instead of wrapping to 0.
    EXPECT_EQ(file_check(1, kMax, kMax), std::nullopt);
    // The saturated sum kMax still has to equal the selected count, so 0 fails.
    EXPECT_EQ(file_check(1, kMax, 0), kFileCleanupCountsMessage);
}

ApplicationUninstallApplicationDetails app(std::string id) {
    ApplicationUninstallApplicationDetails a;
    a.applicationId = std::move(id);
    return a;
}

TEST(RecordConsistency, UninstallBatch) {
    OperationRecord record;
    record.expectedBytes = 10;  // byte figures are not checked for this category
    record.releasedBytes = 3;
    ApplicationUninstallOperationDetails details;
    // An empty application list fails even though the count of 0 matches.
    record.selectedItemCount = 0;
    EXPECT_EQ(check_application_uninstall_consistency(record, details), kApplicationUninstallInconsistentMessage);
    // Editor and editor differ only in case and count as two distinct applications.
    details.applications = {app("Editor"), app("editor")};
    record.selectedItemCount = 2;
    EXPECT_EQ(check_application_uninstall_consistency(record, details), std::nullopt);
    // Three selected against two applications breaks the count.
    record.selectedItemCount = 3;
    EXPECT_EQ(check_application_uninstall_consistency(record, details), kApplicationUninstallInconsistentMessage);
    // Exact duplicate ids fail even with a matching count.
    details.applications = {app("editor"), app("editor")};
    record.selectedItemCount = 2;
    EXPECT_EQ(check_application_uninstall_consistency(record, details), kApplicationUninstallInconsistentMessage);
}

StartupHistoryItem startup(std::string id) {
    StartupHistoryItem item;
    item.itemId = std::move(id);
    return item;
}

TEST(RecordConsistency, StartupManagement) {
    OperationRecord record;
    record.selectedItemCount = 2;
    StartupManagementOperationDetails details;
    // Startup ids are compared case-sensitively, so Run\A and run\a form a valid pair.
    details.items = {startup("Run\\A"), startup("run\\a")};
    EXPECT_EQ(check_startup_management_consistency(record, details), std::nullopt);

    struct Case {
        const char* name;
        // Captureless lambdas convert to this function pointer, and each one breaks a single rule.
        void (*mutate)(OperationRecord&, StartupManagementOperationDetails&);
    };
    const Case cases[] = {
        {"empty items", [](OperationRecord& r, StartupManagementOperationDetails& d) {
             d.items.clear();
             r.selectedItemCount = 0;
         }},
        {"count differs", [](OperationRecord& r, StartupManagementOperationDetails&) { r.selectedItemCount = 3; }},
        {"same itemId", [](OperationRecord&, StartupManagementOperationDetails& d) { d.items[1].itemId = "Run\\A"; }},
        {"expected bytes", [](OperationRecord& r, StartupManagementOperationDetails&) { r.expectedBytes = 1; }},
        {"released 0", [](OperationRecord& r, StartupManagementOperationDetails&) { r.releasedBytes = 0; }},
    };
    for (const auto& c : cases) {
        // Each case mutates fresh copies of the valid record and details, so only its own change
        // can cause the failure.
        auto r = record;
        auto d = details;
        c.mutate(r, d);
        EXPECT_EQ(check_startup_management_consistency(r, d), kStartupManagementInconsistentMessage) << c.name;
    }
}

TEST(RecordConsistency, SystemOptimization) {
    OperationRecord record;
    record.selectedItemCount = 2;
    SystemOptimizationOperationDetails details;  // an empty planId is fine here
    // Status and failure reason are not cross-checked: a Changed item with an Unsupported reason
    // still passes.
    details.items = {{"a", ChangeItemStatus::Failed, std::nullopt, std::nullopt},
                     {"b", ChangeItemStatus::Changed, OptimizationFailureReason::Unsupported, false}};
    EXPECT_EQ(check_system_optimization_consistency(record, details), std::nullopt);
    // A repeated settingId fails.
    details.items[1].settingId = "a";
    EXPECT_EQ(check_system_optimization_consistency(record, details), kSystemOptimizationInconsistentMessage);
    details.items[1].settingId = "b";
    // A releasedBytes of 0 counts as present and fails.
    record.releasedBytes = 0;
    EXPECT_EQ(check_system_optimization_consistency(record, details), kSystemOptimizationInconsistentMessage);
    record.releasedBytes.reset();
    record.expectedBytes = 1;
    EXPECT_EQ(check_system_optimization_consistency(record, details), kSystemOptimizationInconsistentMessage);
    // With expected bytes back at 0, only the empty item list is left to fail.
    record.expectedBytes = 0;
    details.items.clear();
    record.selectedItemCount = 0;
    EXPECT_EQ(check_system_optimization_consistency(record, details), kSystemOptimizationInconsistentMessage);
}

TEST(RecordConsistency, PrivacyCleanup) {
    OperationRecord record;
    record.selectedItemCount = 2;
    PrivacyCleanupOperationDetails details;
    // A planId of one space passes, and only an empty planId fails.
    details.planId = " ";
    // Both items repeat the same source and kind, which is allowed.
    details.items = {{"chrome", PrivacyItemKind::Cookies, 3, PrivacyItemStatus::Cleared, std::nullopt},
                     {"chrome", PrivacyItemKind::Cookies, 0, PrivacyItemStatus::Failed, std::nullopt}};
    EXPECT_EQ(check_privacy_cleanup_consistency(record, details), std::nullopt) << "sourceId may repeat";
    details.planId.clear();
    EXPECT_EQ(check_privacy_cleanup_consistency(record, details), kPrivacyCleanupInconsistentMessage);
    details.planId = "p";
    record.expectedBytes = 1;
    EXPECT_EQ(check_privacy_cleanup_consistency(record, details), kPrivacyCleanupInconsistentMessage);
    record.expectedBytes = 0;
    // One selected against two items breaks the count.
    record.selectedItemCount = 1;
    EXPECT_EQ(check_privacy_cleanup_consistency(record, details), kPrivacyCleanupInconsistentMessage);
    record.selectedItemCount = 2;
    // Any released byte value fails for privacy cleanup.
    record.releasedBytes = 5;
    EXPECT_EQ(check_privacy_cleanup_consistency(record, details), kPrivacyCleanupInconsistentMessage);
}

}  // namespace
}  // namespace sorrelbay::core::history
