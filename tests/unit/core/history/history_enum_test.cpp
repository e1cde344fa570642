/*
 * Checks how the history layer turns enumeration names into values and back: exact, case-sensitive
 * matching against each enumeration's accepted names, the error text listing those names, aliases
 * that read as a main name but are never written, and a full write-then-read loop over every
 * value. match_name wraps the same table match the decoder uses, so these tests pin the decoder's
 * behaviour without parsing a whole document. A last test checks that the two file-cleanup
 * categories stay separate variants of the operation details while sharing one payload accessor.
 */
#include "core/history/operation_record.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::history {
namespace {

// The match the history decoder makes against an enumeration's accepted names.
template <typename E>
util::json::JsonResult<E> match_name(std::string_view text) {
    // The table is built from the accepted names, which can hold aliases besides the written
    // names.
    auto index = util::json::match_json_enum_name(util::json::JsonEnumTable{HistoryEnum<E>::accepted}, text);
    if (!index) return Unexpected(std::move(index).error());
    // The matched index is cast straight to E, so the table's result must already be the
    // enumerator's underlying value and not just a position in the list.
    return static_cast<E>(*index);
}

// Expects a failed match and returns its message; on an unexpected success it returns an empty
// string, so the EXPECT_EQ in the caller also fails and shows the mismatch.
template <typename E>
std::string unknown(std::string_view text) {
    auto r = match_name<E>(text);
    EXPECT_FALSE(r.has_value()) << text;
    return r ? std::string{} : r.error().message;
}

// Two accepted names are joined with "or", three or more follow "one of", and a capitalised
// spelling of a real name is still reported as unknown.
TEST(HistoryEnum, UnknownNameListsTheAcceptedNamesInTheirThreeForms) {
    EXPECT_EQ(unknown<FileCleanupItemStatus>("removed"), "unknown variant `removed`, expected `deleted` or `failed`");
    EXPECT_EQ(unknown<OperationOutcome>("Completed"),
              "unknown variant `Completed`, expected one of `completed`, `completedWithWarnings`, `cancelled`");
    EXPECT_EQ(unknown<OperationCategory>("DeepCleanup"),
              "unknown variant `DeepCleanup`, expected one of `deepCleanup`, `largeFileCleanup`, "
              "`duplicateFileCleanup`, `applicationUninstall`, `startupManagement`, `systemOptimization`, "
              "`privacyCleanup`");
    EXPECT_EQ(unknown<CleanupActionKind>("Delete"),
              "unknown variant `Delete`, expected one of `delete`, `command`, `optimize`");
}

// Reading "moveToTrashFailed" gives PermanentDeleteFailed in both reason enumerations, writing
// always gives "permanentDeleteFailed", and the error list shows the alias just before its main
// name.
TEST(HistoryEnum, AliasesReadAsTheirMainNameAndAreListedBeforeIt) {
    EXPECT_EQ(match_name<ApplicationLeftoverReason>("moveToTrashFailed").value(),
              ApplicationLeftoverReason::PermanentDeleteFailed);
    EXPECT_EQ(match_name<ApplicationUninstallReason>("moveToTrashFailed").value(),
              ApplicationUninstallReason::PermanentDeleteFailed);
    EXPECT_EQ(history_enum_name(ApplicationLeftoverReason::PermanentDeleteFailed), "permanentDeleteFailed");
    EXPECT_EQ(history_enum_name(ApplicationUninstallReason::PermanentDeleteFailed), "permanentDeleteFailed");
    EXPECT_EQ(match_name<ApplicationLeftoverReason>("x").error().message,
              "unknown variant `x`, expected one of `candidateChanged`, `ownerReappeared`, `applicationRunning`, "
              "`moveToTrashFailed`, `permanentDeleteFailed`");
    EXPECT_EQ(match_name<ApplicationUninstallReason>("timeout").error().message,
              "unknown variant `timeout`, expected one of `applicationUnavailable`, `applicationRunning`, "
              "`processStateUnavailable`, `catalogChanged`, `componentUnavailable`, `componentChanged`, "
              "`unsupportedExecutor`, `executionAborted`, `externalUninstallerContinuing`, `moveToTrashFailed`, "
              "`permanentDeleteFailed`, `recoveryRequired`, `nativeInstallerFailed`, `removalUnconfirmed`, "
              "`nativeInstallerFailedAfterRemoval`, `verificationFailed`");
}

// Each miss covers one way of almost matching: wrong case, a missing last letter, a leading space
// or a trailing space.
TEST(HistoryEnum, NamesMatchWholeAndCaseSensitive) {
    EXPECT_FALSE(match_name<UninstallComponentKind>("Cache").has_value());
    EXPECT_FALSE(match_name<PrivacyItemKind>("jumplists").has_value());
    EXPECT_FALSE(match_name<PrivacyItemKind>("recentSearche").has_value());
    EXPECT_FALSE(match_name<StartupItemState>(" enabled").has_value());
    EXPECT_FALSE(match_name<CleanupActionStatus>("partia").has_value());
    EXPECT_FALSE(match_name<CleanupActionStatus>("partial ").has_value());
    EXPECT_EQ(match_name<PrivacyItemKind>("jumpLists").value(), PrivacyItemKind::JumpLists);
    // The numeric values are pinned, so inserting or reordering enumerators, which would change
    // what stored indexes mean, fails here.
    EXPECT_EQ(static_cast<int>(PrivacyItemKind::JumpLists), 22);
    EXPECT_EQ(static_cast<int>(match_name<PrivacyItemKind>("recentSearches").value()), 36);
}

// Walks values 0 to names.size() - 1, so it relies on each enumeration's values running from zero
// without gaps; every written name must match back to the same value.
template <typename E>
void expect_every_name_reads_back() {
    for (std::size_t i = 0; i < HistoryEnum<E>::names.size(); ++i) {
        const auto value = static_cast<E>(i);
        auto matched = match_name<E>(history_enum_name(value));
        ASSERT_TRUE(matched.has_value()) << history_enum_name(value);
        EXPECT_EQ(*matched, value);
    }
}

TEST(HistoryEnum, EveryWrittenNameReadsBackToItsValue) {
    expect_every_name_reads_back<OperationCategory>();
    expect_every_name_reads_back<OperationOutcome>();
    expect_every_name_reads_back<ApplicationActionStatus>();
    expect_every_name_reads_back<ApplicationLeftoverReason>();
    expect_every_name_reads_back<ApplicationPlatform>();
    expect_every_name_reads_back<InstallerKind>();
    expect_every_name_reads_back<UninstallComponentKind>();
    expect_every_name_reads_back<ApplicationUninstallReason>();
    expect_every_name_reads_back<FileCleanupItemStatus>();
    expect_every_name_reads_back<StartupItemState>();
    expect_every_name_reads_back<ChangeItemStatus>();
    expect_every_name_reads_back<OptimizationFailureReason>();
    expect_every_name_reads_back<PrivacyTimeRange>();
    expect_every_name_reads_back<PrivacyItemStatus>();
    expect_every_name_reads_back<PrivacyItemKind>();
    expect_every_name_reads_back<CleanupActionKind>();
    expect_every_name_reads_back<CleanupActionStatus>();
    expect_every_name_reads_back<CleanupReasonCode>();
}

// Large and duplicate file cleanup share one payload kind but remain distinct alternatives: their
// categories differ, they compare unequal, both expose file_cleanup_payload, neither holds a
// deep-cleanup payload, and a default OperationDetails reports DeepCleanup.
TEST(OperationRecord, FileCategoriesStayTwoAlternatives) {
    const auto large = make_operation_details<OperationCategory::LargeFileCleanup>({});
    const auto duplicate = make_operation_details<OperationCategory::DuplicateFileCleanup>({});
    EXPECT_EQ(large.category(), OperationCategory::LargeFileCleanup);
    EXPECT_EQ(duplicate.category(), OperationCategory::DuplicateFileCleanup);
    EXPECT_NE(large, duplicate);
    EXPECT_NE(file_cleanup_payload(large), nullptr);
    EXPECT_NE(file_cleanup_payload(duplicate), nullptr);
    EXPECT_EQ(std::get_if<DeepCleanupOperationDetails>(&large.payload), nullptr);
    EXPECT_EQ(OperationDetails{}.category(), OperationCategory::DeepCleanup);
}

}  // namespace
}  // namespace sorrelbay::core::history
