// The two ways history.json is replaced on disk: a new file moved over it, or the file itself
// moved aside.

#include "core/history/history_store.hpp"
#include "core/history/quoted_text.hpp"
#include "core/history/record_check.hpp"
#include "base/unix_time.hpp"
#include "core/shared/state_files.hpp"
#include "platform/durable_file.hpp"

namespace sorrelbay::core::history {

namespace {

// Tries names one millisecond apart until one is free; far more than two appends could ever need.
constexpr std::uint64_t kRotationAttempts = 1000;

// Every failure in this file carries this one prefix, followed by the platform error's display
// text as the cause.
CoreError quarantine_error(const platform::IoError& error) {
    return history_store_error("failed to quarantine unsupported cleanup history: " + error.display());
}

// Renames an existing history.invalid.json to history.invalid.<unix-ms>.json.
CoreResult<void> rotate_quarantined_file(const std::filesystem::path& quarantined) {
    // The clock is read once and the candidates are now, now+1 … now+999. With now = 1700, the
    // names tried are history.invalid.1700.json, then history.invalid.1701.json, and so on.
    const std::uint64_t now = util::now_unix_ms();
    for (std::uint64_t k = 0; k < kRotationAttempts; ++k) {
        const std::filesystem::path target =
            quarantined.parent_path() / ("history.invalid." + std::to_string(now + k) + ".json");
        // A no-replace move never overwrites an earlier rotated file. Only AlreadyExists moves on
        // to the next name; any other error stops the rotation at once.
        auto moved = platform::move_file_no_replace(quarantined, target);
        if (moved) return {};
        if (moved.error().kind() != platform::IoErrorKind::AlreadyExists) {
            return Unexpected(quarantine_error(moved.error()));
        }
    }
    // Reached only when all 1000 candidate names already exist.
    return Unexpected(quarantine_error(platform::IoError::from_kind(
        platform::IoErrorKind::AlreadyExists, "no free name for the earlier quarantined history file")));
}

}  // namespace

CoreResult<void> quarantine_history_file(const std::filesystem::path& history_path) {
    const std::filesystem::path quarantined = history_path.parent_path() / kHistoryQuarantineFileName;
    // A file moved aside earlier is kept under a name of its own, never overwritten.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto moved = platform::move_file_no_replace(history_path, quarantined);
        if (moved) return {};
        if (moved.error().kind() != platform::IoErrorKind::AlreadyExists) {
            return Unexpected(quarantine_error(moved.error()));
        }
        if (auto rotated = rotate_quarantined_file(quarantined); !rotated) return rotated;
    }
    return Unexpected(quarantine_error(
        platform::IoError::from_kind(platform::IoErrorKind::AlreadyExists, "the quarantine name stays taken")));
}

CoreResult<void> write_history_file(const std::filesystem::path& history_path, std::string_view bytes) {
    const std::filesystem::path temporary = history_path.parent_path() / kHistoryTemporaryFileName;
    // replace_state_file reports which step failed. Failures while creating or writing the
    // temporary file name only that file; any later step names both the temporary file and the
    // history file it was to replace.
    auto replaced = replace_state_file(temporary, history_path, bytes);
    if (replaced) return {};
    const std::string cause = replaced.error().error.display();
    switch (replaced.error().step) {
        case StateFileStep::CreateTemporary:
            return Unexpected(history_store_error("failed to create cleanup history temporary file path=" +
                                                  quoted_display_path(temporary) + ": " + cause));
        case StateFileStep::WriteTemporary:
            return Unexpected(history_store_error("failed to write cleanup history temporary file path=" +
                                                  quoted_display_path(temporary) + ": " + cause));
        default:
            return Unexpected(history_store_error("failed to save cleanup history source=" +
                                                  quoted_display_path(temporary) +
                                                  " target=" + quoted_display_path(history_path) + ": " + cause));
    }
}

}  // namespace sorrelbay::core::history
