/*
 * Loads, checks, merges and saves the operation records in history.json. append_history_record is
 * the only writer: after checking the record, it holds the process mutex and then the history.lock
 * file lock through the whole load-modify-save, so no two appends interleave their read and write.
 * Loading goes through load_history_records, which moves aside any file it cannot keep and returns
 * an empty list. Saving goes through save_history_records, which rebuilds a document at the
 * current version and hands its bytes to write_history_file.
 */
#include "core/history/history_store.hpp"

#include <exception>
#include <mutex>

#include "core/history/history_decoding.hpp"
#include "core/history/history_file_writing.hpp"
#include "core/history/deep_cleanup_record.hpp"
#include "core/history/quoted_text.hpp"
#include "core/history/record_check.hpp"
#include "core/shared/state_files.hpp"
#include "base/logger.hpp"
#include "base/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/plain_file.hpp"
#include "platform/private_directory.hpp"

namespace sorrelbay::core::history {

namespace {

// Serialises the appends of this process. It guards no data; the flag records that an append
// left through an exception while holding it, after which the history is not trusted again in
// this process.
struct HistoryMutex {
    std::mutex mutex;
    // Set only by HistoryMutexGuard and never cleared, so one append that ends by exception
    // disables appends for the rest of the process.
    bool poisoned = false;
};

HistoryMutex& history_mutex() {
    // Allocated and never deleted, so the mutex is still usable while other statics are being
    // destroyed. The function-local static is initialised once even when several threads make the
    // first call together.
    static HistoryMutex* instance = new HistoryMutex();  // never destroyed
    return *instance;
}

// Holds the history mutex; marks it poisoned when released while an exception unwinds.
class HistoryMutexGuard {
public:
    // Counts the exceptions already in flight at construction. If the destructor sees more, it is
    // running during unwinding out of the guarded section, and that poisons the mutex. The flag is
    // set before lock_ is released, because members are destroyed after the destructor body runs.
    explicit HistoryMutexGuard(HistoryMutex& m) : m_(m), lock_(m.mutex), exceptions_(std::uncaught_exceptions()) {}
    ~HistoryMutexGuard() {
        if (std::uncaught_exceptions() > exceptions_) m_.poisoned = true;
    }
    HistoryMutexGuard(const HistoryMutexGuard&) = delete;
    HistoryMutexGuard& operator=(const HistoryMutexGuard&) = delete;

private:
    HistoryMutex& m_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

void warn_quarantine(std::string_view reason, const std::filesystem::path& path, std::string_view error) {
    SORRELBAY_LOG(log::Level::Warn, kHistoryLogTarget,
                  log::Event("history_quarantine")
                      .raw("reason", reason)
                      .raw("path", quoted_display_path(path))
                      .raw("error", quoted_bounded_text(error))
                      .text());
}

// Why a decoded document cannot be kept, or nothing.
std::optional<std::string> unsupported_reason(const HistoryDocument& document) {
    // The document version must match exactly; a file at any other version is moved aside, not
    // converted.
    if (document.schemaVersion != kHistoryDocumentSchemaVersion) {
        return "unsupported cleanup history schema version: " + std::to_string(document.schemaVersion);
    }
    for (const OperationRecord& record : document.records) {
        // One failing record is enough to reject the whole file, and its check message becomes the
        // quarantine reason.
        if (auto checked = validate_history_record(record); !checked) return std::move(checked).error().message;
    }
    return std::nullopt;
}

// If moving the file aside fails, that error is returned and the file stays in place, so the
// append fails instead of overwriting it.
CoreResult<std::vector<OperationRecord>> quarantine_and_start_empty(const std::filesystem::path& path) {
    if (auto moved = quarantine_history_file(path); !moved) return Unexpected(std::move(moved).error());
    return std::vector<OperationRecord>{};
}

}  // namespace

std::optional<std::size_t> find_operation_record_position(const std::vector<OperationRecord>& records,
                                                          std::string_view operation_id) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].operationId == operation_id) return i;
    }
    return std::nullopt;
}

CoreResult<platform::LockFile> acquire_history_lock(const StorageSlot& storage) {
    auto paths = storage.get();
    if (!paths) return Unexpected(std::move(paths).error());
    auto lock = lock_state_file((*paths)->runtime, kHistoryLockFileName);
    if (lock) return std::move(lock).value();
    const std::string cause = lock.error().error.display();
    // The failed step picks the message; every step other than creating the directory or opening
    // the lock file shares the generic message.
    switch (lock.error().step) {
        case StateFileStep::CreateDirectory:
            return Unexpected(history_store_error("failed to create the application runtime directory: " + cause));
        case StateFileStep::OpenLock:
            return Unexpected(history_store_error("failed to open the history lock: " + cause));
        default: return Unexpected(history_store_error("failed to acquire the history lock: " + cause));
    }
}

CoreResult<std::filesystem::path> history_file_path(const StorageSlot& storage) {
    auto paths = storage.get();
    if (!paths) return Unexpected(std::move(paths).error());
    const std::filesystem::path& data = (*paths)->data;
    if (auto created = platform::create_private_directories(data); !created) {
        return Unexpected(
            history_store_error("failed to create the application data directory: " + created.error().display()));
    }
    return data / kHistoryFileName;
}

CoreResult<std::vector<OperationRecord>> load_history_records(const StorageSlot& storage) {
    auto path = history_file_path(storage);
    if (!path) return Unexpected(std::move(path).error());

    // Only an absent file is an empty history; any other failure leaves the file alone and fails.
    auto read = platform::read_plain_file_capped(*path, kHistoryFileByteLimit, platform::FinalLink::Followed);
    if (!read) {
        // Something that is no history document by its kind or size is moved aside unread, like
        // one that does not decode: a FIFO would hang every append, a huge file exhaust memory.
        switch (read.error().failure) {
            case platform::PlainFileReadFailure::NotFound: return std::vector<OperationRecord>{};
            case platform::PlainFileReadFailure::NotPlainFile:
                warn_quarantine("invalid_format", *path, "the history file is not a regular file");
                return quarantine_and_start_empty(*path);
            case platform::PlainFileReadFailure::TooLarge:
                warn_quarantine("invalid_format", *path,
                                "the history file is larger than " + std::to_string(kHistoryFileByteLimit) + " bytes");
                return quarantine_and_start_empty(*path);
            // Any other read failure leaves the switch and fails below without touching the file.
            case platform::PlainFileReadFailure::Io: break;
        }
        return Unexpected(history_store_error("failed to read cleanup history path=" + quoted_display_path(*path) +
                                              ": " + read.error().error.display()));
    }
    const std::string& text = *read;
    // Text that is not UTF-8 can never decode; it is moved aside like any other undecodable file.
    if (!util::is_valid_utf8(text)) {
        warn_quarantine("invalid_format", *path, "stream did not contain valid UTF-8");
        return quarantine_and_start_empty(*path);
    }
    auto document = parse_history_document_json(text);
    if (!document) {
        warn_quarantine("invalid_format", *path, document.error().text());
        return quarantine_and_start_empty(*path);
    }
    // Checked after decoding, so a file that parses but fails the version or record check is
    // logged as unsupported_schema rather than invalid_format.
    if (auto reason = unsupported_reason(*document)) {
        warn_quarantine("unsupported_schema", *path, *reason);
        return quarantine_and_start_empty(*path);
    }
    return std::move(document->records);
}

CoreResult<void> save_history_records(const StorageSlot& storage, std::vector<OperationRecord> records) {
    HistoryDocument document;
    // Always written at the current version; loading only keeps documents that are already at this
    // version.
    document.schemaVersion = kHistoryDocumentSchemaVersion;
    document.records = std::move(records);
    auto bytes = serialize_history_document(document);
    if (!bytes) return Unexpected(history_store_error("failed to serialize cleanup history: " + bytes.error().text()));
    // The serialised bytes now hold everything, so the records are dropped before the write and
    // both copies are not kept in memory during disk I/O.
    document.records.clear();
    auto path = history_file_path(storage);
    if (!path) return Unexpected(std::move(path).error());
    return write_history_file(*path, *bytes);
}

CoreResult<void> append_history_record(const StorageSlot& storage, OperationRecord record) {
    // All three checks run before any lock is taken, so a rejected record never touches the locks
    // or the file.
    if (record.schemaVersion != kOperationRecordSchemaVersion) {
        return Unexpected(history_store_error("new history records must use the current operation schema"));
    }
    if (auto checked = validate_history_record(record); !checked) return checked;
    if (record.category != OperationCategory::DeepCleanup) {
        return Unexpected(history_store_error("only deep-cleanup records can be merged"));
    }

    HistoryMutex& mutex = history_mutex();
    HistoryMutexGuard guard(mutex);
    // Checked after locking, so a thread that was waiting behind an append that threw sees the
    // flag and stops.
    if (mutex.poisoned) return Unexpected(history_store_error("cleanup history lock is poisoned"));

    // Declared after the mutex guard, so the file lock is released first.
    auto lock = acquire_history_lock(storage);
    if (!lock) return Unexpected(std::move(lock).error());

    // Read under both locks, so no other append can write between this load and the save below.
    auto records = load_history_records(storage);
    if (!records) return Unexpected(std::move(records).error());

    if (const auto at = find_operation_record_position(*records, record.operationId)) {
        // The stored record is taken out of its place (for example, index 7) and the merged result
        // goes to index 0, so a repeated operation moves to the front. If merging fails, the
        // function returns before saving and the file keeps its old content.
        OperationRecord stored = std::move((*records)[*at]);
        records->erase(records->begin() + static_cast<std::ptrdiff_t>(*at));
        auto merged = merge_deep_cleanup_records(std::move(stored), std::move(record));
        if (!merged) return Unexpected(std::move(merged).error());
        records->insert(records->begin(), std::move(merged).value());
    } else {
        records->insert(records->begin(), std::move(record));
    }
    // With 100 records stored and a new operationId, the list reaches 101 and the oldest record,
    // at index 100, is dropped. A merge leaves the count unchanged, so nothing is dropped.
    if (records->size() > kHistoryRecordLimit) {
        records->erase(records->begin() + static_cast<std::ptrdiff_t>(kHistoryRecordLimit), records->end());
    }

    return save_history_records(storage, std::move(records).value());
}

CoreResult<void> append_history_record(OperationRecord record) {
    return append_history_record(process_storage_slot(), std::move(record));
}

}  // namespace sorrelbay::core::history
