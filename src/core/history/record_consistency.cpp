/*
 * Holds the rules by which each category's payload must agree with its record's counts and byte
 * fields. Every check returns the message of its category on the first broken rule, or nullopt,
 * and leaves the record unchanged. Small helpers serve the list categories: equal counts, distinct
 * ids compared byte for byte, and no bytes expected or released.
 */
#include "core/history/record_consistency.hpp"

#include <limits>
#include <set>
#include <string>

namespace sorrelbay::core::history {

namespace {

// Widens the size to 64 bits before comparing, so the comparison holds whatever width std::size_t
// has.
bool count_equals(std::size_t size, std::uint64_t expected) noexcept {
    return static_cast<std::uint64_t>(size) == expected;
}

// Compares ids byte for byte in a set of views into the items, which live only for this call; "a",
// "b", "a" fails at the third insert, and an empty list passes.
template <typename Item, typename Key>
bool keys_distinct(const std::vector<Item>& items, Key key) {
    std::set<std::string_view> seen;
    for (const auto& item : items) {
        if (!seen.insert(key(item)).second) return false;
    }
    return true;
}

// A record with releasedBytes present fails even when that value is 0; only an absent value
// passes.
bool no_bytes(const OperationRecord& record) noexcept {
    return record.expectedBytes == 0 && !record.releasedBytes.has_value();
}

}  // namespace

std::optional<std::string_view> check_file_cleanup_consistency(const OperationRecord& record,
                                                               const FileCleanupOperationDetails& details) {
    // The limit is tested first, so the sum below is only formed for at most the limit of listed
    // items.
    if (details.items.size() > kFileCleanupHistoryItemLimit) return kFileCleanupItemLimitMessage;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const auto listed = static_cast<std::uint64_t>(details.items.size());
    // Saturating sum: with omitted 2^64−3 and 5 listed a plain sum would wrap to 2 and match a
    // selected count of 2, while here it stays at the maximum.
    const std::uint64_t total =
        details.omittedItemCount > max - listed ? max : details.omittedItemCount + listed;
    if (total != record.selectedItemCount) return kFileCleanupCountsMessage;
    return std::nullopt;
}

std::optional<std::string_view> check_application_uninstall_consistency(
    const OperationRecord& record, const ApplicationUninstallOperationDetails& details) {
    // Unlike the other list categories, an uninstall batch is not held to no_bytes, so its record
    // may carry expected and released sizes.
    const bool ok = !details.applications.empty() &&
                    count_equals(details.applications.size(), record.selectedItemCount) &&
                    keys_distinct(details.applications, [](const auto& app) -> std::string_view {
                        return app.applicationId;
                    });
    if (!ok) return kApplicationUninstallInconsistentMessage;
    return std::nullopt;
}

std::optional<std::string_view> check_startup_management_consistency(
    const OperationRecord& record, const StartupManagementOperationDetails& details) {
    const bool ok = !details.items.empty() && count_equals(details.items.size(), record.selectedItemCount) &&
                    keys_distinct(details.items, [](const auto& item) -> std::string_view { return item.itemId; }) &&
                    no_bytes(record);
    if (!ok) return kStartupManagementInconsistentMessage;
    return std::nullopt;
}

std::optional<std::string_view> check_system_optimization_consistency(
    const OperationRecord& record, const SystemOptimizationOperationDetails& details) {
    const bool ok =
        !details.items.empty() && count_equals(details.items.size(), record.selectedItemCount) &&
        keys_distinct(details.items, [](const auto& item) -> std::string_view { return item.settingId; }) &&
        no_bytes(record);
    if (!ok) return kSystemOptimizationInconsistentMessage;
    return std::nullopt;
}

std::optional<std::string_view> check_privacy_cleanup_consistency(const OperationRecord& record,
                                                                  const PrivacyCleanupOperationDetails& details) {
    // No distinct-key test here: several items may share a sourceId, so long as their number
    // equals selectedItemCount.
    const bool ok = !details.items.empty() && count_equals(details.items.size(), record.selectedItemCount) &&
                    !details.planId.empty() && no_bytes(record);
    if (!ok) return kPrivacyCleanupInconsistentMessage;
    return std::nullopt;
}

}  // namespace sorrelbay::core::history
