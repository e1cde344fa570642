#pragma once

// history.json: the finished operations, newest first, at most 100, in the data directory. An
// append checks the new record, takes the history mutex (this process) and the lock on
// history.lock in the runtime directory (every process), loads the stored records, joins a stored
// record of the same operation with the new one, puts the result first, keeps the newest 100 and
// replaces the file atomically.
//
// A stored file that does not decode, is not UTF-8, has another document version or holds a
// record that fails the record check, and anything at the path that is not a regular file or is
// larger than 64 MiB (never read), is moved aside as history.invalid.json (an older one is
// first renamed to history.invalid.<unix-ms>.json, never overwritten) and the history starts
// empty. A file that exists but cannot be read stays where it is and the append fails.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/history/operation_record.hpp"
#include "core/shared/core_error.hpp"
#include "core/shared/storage_paths.hpp"
#include "platform/lock_file.hpp"

namespace sorrelbay::core::history {

inline constexpr std::size_t kHistoryRecordLimit = 100;
inline constexpr std::uint64_t kHistoryFileByteLimit = 64ull * 1024 * 1024;
inline constexpr std::string_view kHistoryFileName = "history.json";
inline constexpr std::string_view kHistoryTemporaryFileName = "history.json.tmp";
inline constexpr std::string_view kHistoryQuarantineFileName = "history.invalid.json";
inline constexpr std::string_view kHistoryLockFileName = "history.lock";
inline constexpr std::string_view kHistoryLogTarget = "sorrelbay_core::history::service";

// Consumes the record in every outcome. Only deepCleanup records are appended.
CoreResult<void> append_history_record(const StorageSlot& storage, OperationRecord record);
CoreResult<void> append_history_record(OperationRecord record);  // the process's storage paths

// The open handle of history.lock holding an exclusive lock on the whole file; waits without
// limit. Closing the handle releases the lock.
CoreResult<platform::LockFile> acquire_history_lock(const StorageSlot& storage);

// data/history.json; creates the data directory when missing.
CoreResult<std::filesystem::path> history_file_path(const StorageSlot& storage);

// The stored records in file order, or an empty list when there is no file or it was moved aside.
CoreResult<std::vector<OperationRecord>> load_history_records(const StorageSlot& storage);

// Moves history.json aside as history.invalid.json in the same directory.
CoreResult<void> quarantine_history_file(const std::filesystem::path& history_path);

CoreResult<void> save_history_records(const StorageSlot& storage, std::vector<OperationRecord> records);

// Writes the bytes to history.json.tmp beside the history file, flushes them to the disk and
// moves the temporary file over the history file in one step.
CoreResult<void> write_history_file(const std::filesystem::path& history_path, std::string_view bytes);

// The first record whose operationId has the same bytes.
std::optional<std::size_t> find_operation_record_position(const std::vector<OperationRecord>& records,
                                                          std::string_view operation_id);

}  // namespace sorrelbay::core::history
