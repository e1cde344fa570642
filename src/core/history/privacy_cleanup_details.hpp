/*
 * Declares the payload of a privacy cleanup record and the JSON names of its three enumerations. A
 * record holds a plan id, a time range and one item per source and data kind, with the count of
 * affected entries and how that item ended. Each HistoryEnum specialization lists one name per
 * enumerator in declaration order, and derives its accepted set from those names through
 * accepted_from_names. The decoding tables of privacyCleanup refer to these members, and
 * check_privacy_cleanup_consistency checks the finished record against its OperationRecord.
 */
#pragma once

// Payload of a privacyCleanup record: for which period, from which sources, which kind of data.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_enum.hpp"

namespace sorrelbay::core::history {

// Its names in HistoryEnum below stand in this same order, so a new enumerator needs its name at
// the same position.
enum class PrivacyTimeRange : std::uint8_t { LastHour, Today, LastSevenDays, AllTime };

enum class PrivacyItemStatus : std::uint8_t { Cleared, Unchanged, Failed, Cancelled };

// Thirty-seven enumerators, matched one for one by the 37 names below; adding one here means
// adding its name at the same position and raising the array size.
enum class PrivacyItemKind : std::uint8_t {
    BrowsingHistory,
    DownloadHistory,
    Cookies,
    SiteStorage,
    SitePermissions,
    Sessions,
    BrowserCache,
    SearchHistory,
    WebsiteIcons,
    FrequentlyVisitedSites,
    AddressBarShortcuts,
    SavedPasswords,
    AutofillData,
    CurrentClipboard,
    ClipboardHistory,
    RecentItems,
    RecentApplications,
    ApplicationUsageHistory,
    NetworkConnectionHistory,
    FolderViewHistory,
    PrinterHistory,
    ShellHistory,
    JumpLists,
    RunDialogHistory,
    FileDialogHistory,
    SystemSearchHistory,
    ExplorerPathHistory,
    ApplicationCache,
    ApplicationLogs,
    ApplicationSessions,
    EditorLocalHistory,
    RecentDocuments,
    RecentProjects,
    RecentConnections,
    PlaybackHistory,
    RecentPaths,
    RecentSearches,
};

using PrivacyCleanupTimeRange = PrivacyTimeRange;
using PrivacyCleanupItemKind = PrivacyItemKind;
using PrivacyCleanupItemStatus = PrivacyItemStatus;

// One source and kind of data within a cleanup; a default-built item reads as browsingHistory and
// unchanged. The defaulted == compares every member, failureReason included.
struct PrivacyCleanupHistoryItem {
    std::string sourceId;
    PrivacyItemKind kind = PrivacyItemKind::BrowsingHistory;
    std::uint64_t affectedItemCount = 0;
    PrivacyItemStatus status = PrivacyItemStatus::Unchanged;
    std::optional<std::string> failureReason;

    bool operator==(const PrivacyCleanupHistoryItem&) const = default;
};

// A stored record needs a non-empty planId and as many items as the record's selectedItemCount, at
// least one; sourceId may repeat across items.
struct PrivacyCleanupOperationDetails {
    std::string planId;
    PrivacyTimeRange timeRange = PrivacyTimeRange::AllTime;
    std::vector<PrivacyCleanupHistoryItem> items;

    bool operator==(const PrivacyCleanupOperationDetails&) const = default;
};

template <>
struct HistoryEnum<PrivacyTimeRange> {
    static constexpr std::array<std::string_view, 4> names{"lastHour", "today", "lastSevenDays", "allTime"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<PrivacyItemStatus> {
    static constexpr std::array<std::string_view, 4> names{"cleared", "unchanged", "failed", "cancelled"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<PrivacyItemKind> {
    // The array size must equal the count of names in the list, or the initializer fails to
    // compile when it holds more.
    static constexpr std::array<std::string_view, 37> names{
        "browsingHistory",          "downloadHistory",     "cookies",
        "siteStorage",              "sitePermissions",     "sessions",
        "browserCache",             "searchHistory",       "websiteIcons",
        "frequentlyVisitedSites",   "addressBarShortcuts", "savedPasswords",
        "autofillData",             "currentClipboard",    "clipboardHistory",
        "recentItems",              "recentApplications",  "applicationUsageHistory",
        "networkConnectionHistory", "folderViewHistory",   "printerHistory",
        "shellHistory",             "jumpLists",           "runDialogHistory",
        "fileDialogHistory",        "systemSearchHistory", "explorerPathHistory",
        "applicationCache",         "applicationLogs",     "applicationSessions",
        "editorLocalHistory",       "recentDocuments",     "recentProjects",
        "recentConnections",        "playbackHistory",     "recentPaths",
        "recentSearches",
    };
    static constexpr auto accepted = accepted_from_names(names);
};

}  // namespace sorrelbay::core::history
