#pragma once

// Payload of the largeFileCleanup and duplicateFileCleanup records, listed file by file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_enum.hpp"

namespace sorrelbay::core::history {

enum class FileCleanupItemStatus : std::uint8_t { Deleted, Failed };

struct FileCleanupHistoryItem {
    std::string path;
    FileCleanupItemStatus status = FileCleanupItemStatus::Deleted;

    bool operator==(const FileCleanupHistoryItem&) const = default;
};

struct FileCleanupOperationDetails {
    std::vector<FileCleanupHistoryItem> items;
    std::uint64_t omittedItemCount = 0;

    bool operator==(const FileCleanupOperationDetails&) const = default;
};

// A record lists at most this many files; the rest are only counted in omittedItemCount.
inline constexpr std::size_t kFileCleanupHistoryItemLimit = 200;

template <>
struct HistoryEnum<FileCleanupItemStatus> {
    static constexpr std::array<std::string_view, 2> names{"deleted", "failed"};
    static constexpr auto accepted = accepted_from_names(names);
};

}  // namespace sorrelbay::core::history
