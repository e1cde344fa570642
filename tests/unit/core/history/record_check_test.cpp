/*
 * Runs validate_history_record over a table of records, each built to break one rule or to pass,
 * and compares the resulting message with the expected one. Small builders fill only category,
 * details and counts, so each case changes just the fields its rule reads. The expected text is
 * the message of the first failing rule, so the table also pins the order in which the rules are
 * checked.
 */
#include "core/history/record_check.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace sorrelbay::core::history {
namespace {

using C = OperationCategory;
// The largest uint64 value, used to show that file counts saturate instead of wrapping.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Returns <passes> on success. On failure it first checks that the rejection is a HistoryFailure
// with mutation_possible false and the core detail, then returns just the message.
std::string check_text(const OperationRecord& record) {
    auto checked = validate_history_record(record);
    if (checked) return "<passes>";
    EXPECT_EQ(checked.error().code, CoreErrorCode::HistoryFailure);
    EXPECT_FALSE(checked.error().mutation_possible);
    EXPECT_EQ(checked.error().detail, kCoreErrorDetailCore);
    return checked.error().message;
}

// Every record gets the id op and a selected count of 1 unless told otherwise. releasedBytes is
// cleared, so byte rules only fire where a case sets bytes itself.
OperationRecord with(OperationCategory category, OperationDetails details, std::uint64_t selected = 1) {
    OperationRecord record;
    record.operationId = "op";
    record.category = category;
    record.details = std::move(details);
    record.selectedItemCount = selected;
    record.releasedBytes = std::nullopt;
    return record;
}

StartupManagementOperationDetails startup_items(std::vector<std::string> ids) {
    StartupManagementOperationDetails d;
    // Each startup item gets the given id and the label x, and its other fields stay empty.
    for (auto& id : ids) d.items.push_back({std::move(id), "x", {}, {}, {}, std::nullopt});
    return d;
}

PrivacyCleanupOperationDetails privacy(std::string plan_id) {
    PrivacyCleanupOperationDetails d;
    d.planId = std::move(plan_id);
    // Both items share the source browser but differ in kind, so this builder also tests that
    // repeated sources are allowed.
    d.items = {{"browser", PrivacyItemKind::Cookies, 1, PrivacyItemStatus::Cleared, std::nullopt},
               {"browser", PrivacyItemKind::Sessions, 1, PrivacyItemStatus::Cleared, std::nullopt}};
    return d;
}

TEST(RecordCheck, RulesInOrder) {
    const auto deep = make_deep_cleanup_details({});
    struct Case {
        const char* name;
        OperationRecord record;
        std::string expected;
    };
    std::vector<Case> cases;
    {
        // Deep cleanup counts are not cross-checked: 99 selected, 7 affected, 5 failed and 3
        // released bytes still pass.
        OperationRecord r = with(C::DeepCleanup, deep, 99);
        r.affectedItemCount = 7;
        r.failedItemCount = 5;
        r.releasedBytes = 3;
        cases.push_back({"deepCleanup with any counts", r, "<passes>"});
    }
    {
        // Schema first, even with inconsistent details too.
        OperationRecord r = with(C::StartupManagement, deep);
        r.schemaVersion = 3;
        cases.push_back({"schema 3", r, std::string(kUnsupportedRecordMessage)});
    }
    // A record whose category does not match the kind of its details is rejected as inconsistent
    // metadata.
    cases.push_back({"startup category, privacy details",
                     with(C::StartupManagement, make_operation_details<C::PrivacyCleanup>(privacy("p")), 2),
                     std::string(kInconsistentMetadataMessage)});
    cases.push_back({"large category, duplicate details",
                     with(C::LargeFileCleanup, make_operation_details<C::DuplicateFileCleanup>({}), 0),
                     std::string(kInconsistentMetadataMessage)});
    {
        OperationRecord r = with(C::LargeFileCleanup, make_operation_details<C::LargeFileCleanup>({{}, 0}), 0);
        // An estimate flag is fine while releasedBytes is absent, but any measured value, even 0,
        // conflicts with it.
        r.releasedBytesIsEstimate = true;
        cases.push_back({"estimate without bytes", r, "<passes>"});
        r.releasedBytes = 0;
        cases.push_back({"estimate with bytes", r, std::string(kEstimateWithMeasuredBytesMessage)});
    }
    {
        FileCleanupOperationDetails d;
        d.items.resize(1);
        // One item plus kMax omitted saturates to kMax, which equals the selected count, so the
        // record passes. Growing the list to 201 items then breaks the item limit.
        d.omittedItemCount = kMax;
        cases.push_back({"file counts saturate",
                         with(C::DuplicateFileCleanup, make_operation_details<C::DuplicateFileCleanup>(d), kMax),
                         "<passes>"});
        d.items.resize(201);
        cases.push_back({"file item limit",
                         with(C::DuplicateFileCleanup, make_operation_details<C::DuplicateFileCleanup>(d), kMax),
                         "file cleanup history exceeds the detail item limit"});
    }
    // An uninstall record with no applications is rejected, even though its selected count of 0
    // matches.
    cases.push_back({"empty uninstall batch",
                     with(C::ApplicationUninstall, make_operation_details<C::ApplicationUninstall>({}), 0),
                     "application uninstall history batch is inconsistent"});
    cases.push_back({"duplicate startup ids",
                     with(C::StartupManagement,
                          make_operation_details<C::StartupManagement>(startup_items({"a", "a"})), 2),
                     "startup management history is inconsistent"});
    {
        // Ids that differ only in case count as distinct, so a and A pass while a and a fail.
        OperationRecord r =
            with(C::StartupManagement, make_operation_details<C::StartupManagement>(startup_items({"a", "A"})), 2);
        cases.push_back({"startup ids differ in case", r, "<passes>"});
        // A released byte count of 0 is still a value, and startup records may carry none.
        r.releasedBytes = 0;
        cases.push_back({"startup with released bytes", r, "startup management history is inconsistent"});
    }
    {
        SystemOptimizationOperationDetails d;
        d.items = {{"s", ChangeItemStatus::Changed, std::nullopt, true}};
        OperationRecord r = with(C::SystemOptimization, make_operation_details<C::SystemOptimization>(d), 1);
        cases.push_back({"one optimisation item", r, "<passes>"});
        // Expected bytes of 1 make an otherwise valid single-item optimisation record fail.
        r.expectedBytes = 1;
        cases.push_back({"optimisation with bytes", r, "system optimization history is inconsistent"});
    }
    cases.push_back({"privacy with repeated sources",
                     with(C::PrivacyCleanup, make_operation_details<C::PrivacyCleanup>(privacy("p")), 2),
                     "<passes>"});
    // An empty plan id is rejected, while the same two items with plan p pass.
    cases.push_back({"privacy without plan",
                     with(C::PrivacyCleanup, make_operation_details<C::PrivacyCleanup>(privacy("")), 2),
                     "privacy cleanup history is inconsistent"});
    {
        OperationRecord r = with(C::PrivacyCleanup, make_operation_details<C::PrivacyCleanup>(privacy("p")), 2);
        r.expectedBytes = 1;
        cases.push_back({"privacy with bytes", r, "privacy cleanup history is inconsistent"});
    }
    // The case name is streamed so that a failure identifies which row broke.
    for (const auto& c : cases) EXPECT_EQ(check_text(c.record), c.expected) << c.name;
}

}  // namespace
}  // namespace sorrelbay::core::history
