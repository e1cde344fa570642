/*
 * Permanently deletes one opened item by staging it first. The open_deletion_target forms and
 * open_deletion_target_at build a PermanentDeleteTarget that holds a parent directory handle, the
 * entry's name, an open entry handle and the facts read through it. Each public delete function
 * picks a DeletionMode and passes the target to stage, which runs StagingAccess::run. run reserves
 * a fresh staging directory beside the item, renames the item into it and arms a StagedItemGuard;
 * run_staged confirms the identity there, closes the target handle and deletes through
 * delete_staged. It then removes the staging directory, or moves what is left back to the item's
 * path.
 */
#include "core/filesystem/permanent_delete.hpp"

#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/filesystem/deletion_walks.hpp"
#include "core/filesystem/staging_names.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "core/shared/path_guard.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::filesystem {

using platform::DeletionFileSystem;
using platform::DirectoryHandle;
using platform::EntryType;
using platform::EntryIdentity;
using platform::IoError;
using platform::IoErrorKind;

namespace {

// The process-wide staging counter: every attempt to create a staging directory uses up a value.
std::atomic<std::uint64_t> g_staging_counter{1};

// Upper bound on staging names tried. Each make_directory that fails with AlreadyExists uses up
// another counter value; any other error ends the loop at once.
inline constexpr int kStagingAttempts = 32;

// Folds a platform error into the kinds a caller can act on. The in-use test runs first, so an
// error it accepts is InUse whatever its IoErrorKind.
PermanentDeleteErrorKind kind_from_io(const IoError& error) {
    if (platform::is_in_use_error(error)) return PermanentDeleteErrorKind::InUse;
    if (error.kind() == IoErrorKind::PermissionDenied) return PermanentDeleteErrorKind::PermissionDenied;
    return PermanentDeleteErrorKind::Other;
}

// A failure carrying no I/O error (a cancellation, a link that appeared, lack of memory) is
// classed Other.
PermanentDeleteErrorKind kind_from_walk(const WalkFailure& failure) {
    return failure.io ? kind_from_io(*failure.io) : PermanentDeleteErrorKind::Other;
}

// Only message and kind are set; the counts stay zero and partial and remainder_restored stay
// false, as suits an error that touched nothing.
PermanentDeleteError simple_error(std::string message, PermanentDeleteErrorKind kind) {
    PermanentDeleteError error;
    error.message = std::move(message);
    error.kind = kind;
    return error;
}

// Gives "operation: platform text", e.g. "failed to open the deletion target: " followed by the
// error's display.
PermanentDeleteError system_error(std::string_view operation, const IoError& io) {
    return simple_error(std::string(operation) + ": " + io.display(), kind_from_io(io));
}

// Refusals always carry kind Other and no counts.
Unexpected<PermanentDeleteError> refuse(std::string_view message) {
    return Unexpected(simple_error(std::string(message), PermanentDeleteErrorKind::Other));
}

// A Link type is refused even when none of the refused attribute bits is set, so both tests are
// needed.
bool refused_attributes(const platform::EntryFacts& facts) {
    return (facts.attributes & platform::kRefusedEntryAttributes) != 0 || facts.type == EntryType::Link;
}

// The last component and the rest; a trailing separator names the same entry.
std::pair<std::filesystem::path, std::filesystem::path> split_parent(const std::filesystem::path& path) {
    // Example: "a/b/" has an empty filename; the loop strips it to "a/b", giving parent "a" and
    // name "b". A bare root such as "/" has no relative path and yields the empty pair, which
    // callers read as having no parent.
    std::filesystem::path current = path;
    // The has_relative_path test stops the loop at a root, whose parent_path is itself.
    while (!current.empty() && !current.has_filename() && current.has_relative_path()) {
        current = current.parent_path();
    }
    if (!current.has_relative_path() || !current.has_filename()) return {};
    const std::filesystem::path name = current.filename();
    // "." and ".." do not name an entry of their own that could be renamed, so they get the empty
    // pair too.
    if (name == "." || name == "..") return {};
    return {current.parent_path(), name};
}

// The identity of the item at a name, opened exactly like a target (without the path guard).
Result<EntryIdentity, PermanentDeleteError> verify_staged_identity(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                                                  const std::filesystem::path& name) {
    // The name is opened afresh rather than reusing the target handle, so the check sees whatever
    // actually sits at the staged name now.
    auto entry = fs.open_entry(dir, name);
    if (!entry) return Unexpected(system_error("failed to open the deletion target", entry.error()));
    auto facts = fs.read_handle_facts(*entry);
    if (!facts) return Unexpected(system_error("failed to read staged target metadata", facts.error()));
    if (refused_attributes(*facts)) return refuse("the staged item became a link or reparse point");
    return facts->identity;
}

}  // namespace

// File and WholeDirectory come from permanently_delete_file_or_directory, the other three each
// from their own entry point. Only Tree and Contents report counts taken from the walk.
enum class DeletionMode : std::uint8_t { File, EmptyDirectory, WholeDirectory, Tree, Contents };

// The staging protocol, with access to the target's handles.
struct StagingAccess {
    // Borrowed for the whole protocol; run_staged closes its entry handle, and parent() resolves
    // to its owned or borrowed parent directory.
    PermanentDeleteTarget& target;
    DeletionMode mode;
    // Caller's figures, reported on success for File and WholeDirectory; the other modes pass
    // zero.
    std::uint64_t expected_bytes;
    std::uint64_t expected_items;
    // Null for File, WholeDirectory and EmptyDirectory. Contents dereferences it, and Tree falls
    // back to a default check.
    const util::CancellationCheck* check;

    DeletionFileSystem& fs() { return *target.fs_; }
    const DirectoryHandle& parent() { return target.parent(); }
    const std::filesystem::path& name() { return target.name_; }

    // Set by run from the process id and the counter. Every later rename or removal of the staging
    // directory goes through the parent handle by this name.
    std::filesystem::path staging_name;

    // Open while the protocol runs; closed before the staging directory is removed (windows pins
    // an open directory against removal).
    DirectoryHandle staging_dir;

    // A file deleted while it had other links released nothing: they keep its data.
    bool file_was_last_link = true;

    // For messages only.
    std::filesystem::path staging_path() const { return target.path().parent_path() / staging_name; }

    // The handle is closed first, per the staging_dir rule. The removal's result is dropped, so a
    // staging directory that still holds something simply stays.
    void remove_staging_quietly() {
        staging_dir.handle.reset();
        (void)fs().remove_directory_at(parent(), staging_name);
    }

    PermanentDeleteResult run();
    PermanentDeleteResult run_staged();
    // Returns nullopt on success and fills walk and root_retained. Every failure, thrown
    // exceptions included, comes back as a WalkFailure.
    std::optional<WalkFailure> delete_staged(WalkRecord& walk, bool& root_retained);
    PermanentDeleteError roll_back(const DirectoryHandle& staging, const std::string& reason,
                                   PermanentDeleteErrorKind kind, const WalkRecord& record);
    WalkRecord measure_staged_remainder(const DirectoryHandle& staging, const WalkRecord& walk);
};

namespace {

// Once the item sits in staging it goes back to its path however the protocol ends, an exception
// included; the protocol dismisses the guard when it has settled the item itself. Nothing here
// may throw: the calls are plain renames and removals.
class StagedItemGuard {
public:
    // Constructed by run only after the item has been renamed into staging.
    explicit StagedItemGuard(StagingAccess& access) : access_(access) {}
    // Still armed here only when run_staged left by an exception, since run dismisses the guard as
    // soon as it returns.
    ~StagedItemGuard() {
        if (!armed_) return;
        try {
            // Never onto an item that appeared at the path in the meantime; a staged item that is
            // already gone leaves an empty staging directory, which goes too.
            (void)access_.fs().rename_at(access_.staging_dir, kStagedItemName, access_.parent(), access_.name(), false);
            access_.remove_staging_quietly();
        } catch (...) {
            // Nothing more can be done here; the staging name keeps the item out of every walk.
        }
    }
    // A copy would try the restore and the staging removal a second time.
    StagedItemGuard(const StagedItemGuard&) = delete;
    StagedItemGuard& operator=(const StagedItemGuard&) = delete;

    void dismiss() noexcept { armed_ = false; }

private:
    StagingAccess& access_;
    bool armed_ = true;
};

}  // namespace

// What a failed deletion still released, for the rollback error. The walked modes count exactly
// what they removed.
WalkRecord StagingAccess::measure_staged_remainder(const DirectoryHandle& staging, const WalkRecord& walk) {
    if (mode == DeletionMode::Tree || mode == DeletionMode::Contents || mode == DeletionMode::WholeDirectory) {
        // The walk counted exactly what it removed.
        return walk;
    }
    // An empty directory either goes or stays whole; nothing in between is reported.
    if (mode == DeletionMode::EmptyDirectory) return {};
    // A file that is still there remains whole, as one item of its size.
    auto facts = fs().stat_at(staging, kStagedItemName);
    // If the file cannot be stat-ed, nothing is claimed as released.
    if (!facts) return {};
    WalkRecord record;
    // Example: expected_bytes 100 and a staged file now of size 40 give 60 bytes, and
    // expected_items 1 gives 0 items. A file that grew reports 0, since the subtraction stops at
    // zero.
    record.bytes = expected_bytes > facts->size ? expected_bytes - facts->size : 0;
    record.items = expected_items > 1 ? expected_items - 1 : 0;
    return record;
}

// Moves the staged item back without replacing anything. On success it removes the staging
// directory and words the error by whether the record shows any deletion. On failure it logs both
// locations and leaves the item under the staging name, with remainder_restored false.
PermanentDeleteError StagingAccess::roll_back(const DirectoryHandle& staging, const std::string& reason,
                                              PermanentDeleteErrorKind kind, const WalkRecord& record) {
    // Never onto an item that appeared at the path in the meantime.
    auto moved = fs().rename_at(staging, kStagedItemName, parent(), name(), false);
    if (moved) {
        remove_staging_quietly();
        // Any nonzero count or removed_any marks the item as partly deleted, so the partial
        // message and flags are used instead.
        if (record.bytes == 0 && record.items == 0 && !record.removed_any) {
            return simple_error("the item was not deleted and was restored: " + reason, kind);
        }
        PermanentDeleteError error = simple_error(
            "the item was partially deleted; remaining contents were restored: " + reason, kind);
        error.released_bytes = record.bytes;
        error.affected_item_count = record.items;
        error.partial = true;
        error.remainder_restored = true;
        return error;
    }
    // The item stays under the staging name; the log gives both paths so it can be found.
    SORRELBAY_LOG(log::Level::Error, kPermanentDeleteLogTarget,
                  log::Event("permanent_delete_rollback_failed")
                      .raw("target", bounded_log_value_of_path(target.path()))
                      .raw("staging", bounded_log_value_of_path(staging_path() / kStagedItemName))
                      .raw("reason", bounded_log_value_of_str(reason))
                      .raw("rollback_error", bounded_log_value_of_error(moved.error()))
                      .text());
    // remainder_restored stays false here, because the remainder is still in staging.
    PermanentDeleteError error =
        simple_error("the item could not be restored automatically after permanent deletion stopped: " + reason, kind);
    error.released_bytes = record.bytes;
    error.affected_item_count = record.items;
    error.partial = true;
    return error;
}

PermanentDeleteResult StagingAccess::run() {
    // A target with no name has nothing that could be renamed into staging.
    if (name().empty()) return refuse("the directory has no parent");

    // A private staging directory beside the item.
    bool created = false;
    for (int attempt = 0; attempt < kStagingAttempts && !created; ++attempt) {
        // fetch_add hands every caller a distinct value; relaxed order is enough because only
        // uniqueness matters, not ordering with other memory.
        const std::uint64_t counter = g_staging_counter.fetch_add(1, std::memory_order_relaxed);
        staging_name = staging_directory_name(platform::current_process_id(), counter);
        // Creating the directory is the reservation itself: a name already taken, by any process,
        // fails with AlreadyExists and the next value is tried.
        auto made = fs().make_directory_at(parent(), staging_name);
        if (made) {
            created = true;
        } else if (made.error().kind() != IoErrorKind::AlreadyExists) {
            return Unexpected(system_error("failed to create a private deletion staging directory", made.error()));
        }
    }
    // All kStagingAttempts names were already present.
    if (!created) return refuse("failed to reserve a unique deletion staging directory");

    auto opened_staging = fs().open_subdirectory(parent(), staging_name);
    if (!opened_staging) {
        // staging_dir is still empty here, so only the removal by name does anything.
        remove_staging_quietly();
        return Unexpected(
            system_error("failed to create a private deletion staging directory", opened_staging.error()));
    }
    staging_dir = std::move(*opened_staging);

    // Into staging. The fresh directory holds nothing, so nothing could be replaced; the move is
    // still made without replacing.
    if (auto moved = fs().rename_at(parent(), name(), staging_dir, kStagedItemName, false); !moved) {
        // The rename failed, so the item is still at its path; only the empty staging directory is
        // removed.
        remove_staging_quietly();
        return Unexpected(system_error("failed to prepare the item for permanent deletion", moved.error()));
    }

    // Armed only now, when there is a staged item to return.
    StagedItemGuard guard(*this);
    PermanentDeleteResult result = run_staged();
    // The protocol has put the item where its result says: deleted, back at its path, or left in
    // staging with an error that says so.
    guard.dismiss();
    return result;
}

namespace {

// Why a walk left its directory in place: what it kept below it.
std::string kept_entries_text(const WalkRecord& walk) {
    // Called only after a walk kept something. With no staging names kept, special entries are the
    // reason. Example: 2 specials and 1 staging name give both texts joined by "; ".
    if (walk.staging_names_kept == 0) return std::string(kTreeSpecialEntryKept);
    if (walk.specials_kept == 0) return std::string(kTreeStagingNameKept);
    return std::string(kTreeSpecialEntryKept) + "; " + std::string(kTreeStagingNameKept);
}

}  // namespace

std::optional<WalkFailure> StagingAccess::delete_staged(WalkRecord& walk, bool& root_retained) {
    // The identity recorded when the target was opened; every mode refuses an item that does not
    // match it.
    const EntryIdentity expected = target.facts_.identity;
    try {
        switch (mode) {
            case DeletionMode::File: {
                // Type and identity are read again just before deleting, by name inside staging.
                auto facts = fs().stat_at(staging_dir, kStagedItemName);
                if (!facts) return WalkFailure{facts.error().display(), facts.error()};
                if (facts->type != EntryType::File || facts->identity != expected) {
                    return WalkFailure{"the staged item is no longer a regular file", std::nullopt};
                }
                // Read before the deletion. A file with 2 links loses only this name, so success
                // then reports 0 released bytes.
                file_was_last_link = facts->link_count <= 1;
                if (auto deleted = fs().delete_file_at(staging_dir, kStagedItemName); !deleted) {
                    return WalkFailure{deleted.error().display(), deleted.error()};
                }
                return std::nullopt;
            }
            case DeletionMode::EmptyDirectory:
                // Removing a directory that is not empty fails, and that failure leads to rollback
                // with nothing removed.
                if (auto removed = fs().remove_directory_at(staging_dir, kStagedItemName); !removed) {
                    return WalkFailure{removed.error().display(), removed.error()};
                }
                return std::nullopt;
            case DeletionMode::WholeDirectory:
            case DeletionMode::Tree: {
                // A function-local static, built once, stands in when a null check was passed.
                static const util::CancellationCheck no_check;
                const auto& cancel = check ? *check : no_check;
                auto done = mode == DeletionMode::WholeDirectory
                                ? delete_whole_directory_entry(fs(), staging_dir, kStagedItemName, expected, walk)
                                : delete_tree_entry(fs(), staging_dir, kStagedItemName, expected, cancel, walk);
                // The walk's own failure, carrying its text and any I/O error.
                if (!done) return std::move(done.error());
                if (!*done) {
                    // A whole directory goes entirely or not at all; a tree keeps what it may not
                    // delete and goes back to its place.
                    if (mode == DeletionMode::WholeDirectory) return WalkFailure{kept_entries_text(walk), std::nullopt};
                    root_retained = true;
                }
                return std::nullopt;
            }
            case DeletionMode::Contents: {
                // check is never null here: Contents is chosen only by
                // permanently_delete_directory_contents, which passes the address of its
                // reference.
                auto done = delete_contents_entry(fs(), staging_dir, kStagedItemName, expected, *check, walk, true);
                if (!done) return std::move(done.error());
                // A false result means the directory itself remains; run_staged then returns it to
                // its path.
                root_retained = !*done;
                return std::nullopt;
            }
        }
        // Reached only for a value outside the listed modes.
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return WalkFailure{std::string(kDeletionOutOfMemory), std::nullopt};
    } catch (...) {
        return WalkFailure{std::string(kDeletionStoppedUnexpectedly), std::nullopt};
    }
}

PermanentDeleteResult StagingAccess::run_staged() {
    const EntryIdentity expected = target.facts_.identity;
    const DirectoryHandle& staging = staging_dir;
    auto staged_identity = verify_staged_identity(fs(), staging, kStagedItemName);
    // A failed open or a different identity means something other than the target was moved; it
    // goes back untouched, kind Changed.
    if (!staged_identity || *staged_identity != expected) {
        return Unexpected(roll_back(staging, "the item was replaced before permanent deletion",
                                    PermanentDeleteErrorKind::Changed, WalkRecord{}));
    }
    // The identity is confirmed at its staged place, and the walks re-check every directory they
    // open. Windows keeps an item that is still open pending deletion (and its staging directory
    // not empty), so the handle goes now.
    target.handle_.handle.reset();

    WalkRecord walk;
    bool root_retained = false;
    const std::optional<WalkFailure> failure = delete_staged(walk, root_retained);
    // WholeDirectory also walks, but on success the caller's expected figures are reported instead
    // of the walk's counts.
    const bool walked = mode == DeletionMode::Tree || mode == DeletionMode::Contents;
    // Used both for a clean success and for a failure after which the item proved gone. It moves
    // walk.kept out, so each path calls it at most once.
    const auto success = [&] {
        PermanentDeleteOutcome outcome;
        if (walked) {
            outcome.released_bytes = walk.bytes;
            outcome.affected_item_count = walk.items;
            outcome.removed_any = walk.removed_any;
            outcome.kept_count = util::saturating_add(walk.specials_kept, walk.staging_names_kept);
            outcome.kept_entries = std::move(walk.kept);
        } else if (mode != DeletionMode::EmptyDirectory) {
            // file_was_last_link stays true outside File mode, so WholeDirectory reports the full
            // expected bytes.
            outcome.released_bytes = file_was_last_link ? expected_bytes : 0;
            outcome.affected_item_count = expected_items;
        }
        return outcome;
    };

    if (!failure) {
        if (root_retained) {
            // Checked again before the retained directory returns to the user's path, so only the
            // original item goes back.
            auto identity = verify_staged_identity(fs(), staging, kStagedItemName);
            if (!identity || *identity != expected) {
                PermanentDeleteError error = simple_error(
                    "the retained directory identity changed and could not be restored", PermanentDeleteErrorKind::Changed);
                error.released_bytes = walk.bytes;
                error.affected_item_count = walk.items;
                error.partial = true;
                return Unexpected(std::move(error));
            }
            // No replacement: an item that appeared at the path meanwhile blocks the restore.
            if (auto back = fs().rename_at(staging, kStagedItemName, parent(), name(), false); !back) {
                SORRELBAY_LOG(log::Level::Error, kPermanentDeleteLogTarget,
                              log::Event("permanent_delete_remainder_restore_failed")
                                  .raw("target", bounded_log_value_of_path(target.path()))
                                  .raw("staging", bounded_log_value_of_path(staging_path() / kStagedItemName))
                                  .raw("error", bounded_log_value_of_error(back.error()))
                                  .text());
                // The skeleton stays under the staging name, and partial tells the caller the item
                // is not whole at its path.
                PermanentDeleteError error =
                    simple_error("the retained directory skeleton could not be restored automatically",
                                 kind_from_io(back.error()));
                error.released_bytes = walk.bytes;
                error.affected_item_count = walk.items;
                error.partial = true;
                return Unexpected(std::move(error));
            }
        }
        staging_dir.handle.reset();  // closed before its removal
        // The deletion itself succeeded, so a staging directory that will not go is only logged.
        if (auto removed = fs().remove_directory_at(parent(), staging_name); !removed) {
            SORRELBAY_LOG(log::Level::Warn, kPermanentDeleteLogTarget,
                          log::Event("permanent_delete_staging_cleanup_failed")
                              .raw("staging", bounded_log_value_of_path(staging_path()))
                              .raw("error", bounded_log_value_of_error(removed.error()))
                              .text());
        }
        return success();
    }

    // The deletion failed. Only a definite "not found" means the item is gone; any other answer
    // leaves it in doubt, and it is put back rather than counted.
    auto left = fs().stat_at(staging, kStagedItemName);
    // Example: a file delete that reported an error while the file is in fact gone is counted as a
    // success with the expected figures.
    if (!left && left.error().kind() == IoErrorKind::NotFound) {
        remove_staging_quietly();
        return success();
    }
    // Something else now sits at the staged name. It is not moved onto the user's path; it stays
    // in staging and the error says so.
    if (left && (left->identity != expected || refused_attributes(*left))) {
        SORRELBAY_LOG(log::Level::Error, kPermanentDeleteLogTarget,
                      log::Event("permanent_delete_staging_identity_changed")
                          .raw("staging", bounded_log_value_of_path(staging_path() / kStagedItemName))
                          .raw("error", bounded_log_value_of_str(failure->text))
                          .text());
        PermanentDeleteError error = simple_error("the staged item changed and could not be restored automatically",
                                                  PermanentDeleteErrorKind::Changed);
        error.partial = true;
        return Unexpected(std::move(error));
    }
    // Measured before the rollback moves the remainder away from the staged name.
    const WalkRecord record = measure_staged_remainder(staging, walk);
    return Unexpected(roll_back(staging, "failed to permanently delete the item: " + failure->text,
                                kind_from_walk(*failure), record));
}

// Root-less, through the system's deletion file system.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path) {
    return open_deletion_target(path, {}, platform::system_deletion_file_system());
}

// With a root, through the system's deletion file system.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path,
                                                                         const std::filesystem::path& root) {
    return open_deletion_target(path, root, platform::system_deletion_file_system());
}

// Root-less, through a given file system.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path,
                                                                         DeletionFileSystem& fs) {
    return open_deletion_target(path, {}, fs);
}

namespace {

// Opens the entry `name` of `parent` and reads what a target needs; the refusals of a target.
Result<std::pair<platform::EntryHandle, platform::EntryFacts>, PermanentDeleteError> open_entry_for_deletion(
    DeletionFileSystem& fs, const DirectoryHandle& parent, const std::filesystem::path& name) {
    // The entry is opened relative to the parent handle, so nothing on the path above is resolved
    // again.
    auto entry = fs.open_entry(parent, name);
    if (!entry) return Unexpected(system_error("failed to open the deletion target", entry.error()));
    auto facts = fs.read_handle_facts(*entry);
    if (!facts) return Unexpected(system_error("failed to read deletion target metadata", facts.error()));
    if (refused_attributes(*facts)) return refuse("SorrelBay cannot permanently delete a link or reparse point");
    // Sockets, FIFOs and devices are refused; only files and directories go on.
    if (facts->type == EntryType::Special) {
        return refuse("only regular files and directories can be permanently deleted");
    }
    return std::pair{std::move(*entry), *facts};
}

// The exception is rethrown only to tell lack of memory apart from any other cause; every
// exception is caught, so nothing escapes this noexcept function.
PermanentDeleteError unexpected_stop(const std::exception_ptr& thrown) noexcept {
    PermanentDeleteError error;
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        error.message = kDeletionOutOfMemory;
    } catch (...) {
        error.message = kDeletionStoppedUnexpectedly;
    }
    // The item may be anywhere between whole and gone; what was left of it went back to its path.
    error.partial = true;
    return error;
}

}  // namespace

// The path guard runs before and after opening, and the held parent is compared with what the path
// names now. Any mismatch refuses.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path,
                                                                         const std::filesystem::path& root,
                                                                         DeletionFileSystem& fs) {
    try {
        // The guard also refuses a path with a NUL, which the system would read as a shorter one.
        const auto guard = [&path, &root] {
            return root.empty() ? ensure_path_has_no_links(path) : ensure_path_in_root_has_no_links(path, root);
        };
        if (auto guarded = guard(); !guarded) return refuse(guarded.error().message);

        auto [parent_path, name] = split_parent(path);
        if (name.empty()) return refuse("the directory has no parent");
        // A bare name is opened relative to the current directory.
        const std::filesystem::path parent_at = parent_path.empty() ? std::filesystem::path(".") : parent_path;
        auto parent = fs.open_directory_path(parent_at, root);
        if (!parent) return Unexpected(system_error("failed to open the deletion target", parent.error()));
        auto opened = open_entry_for_deletion(fs, *parent, name);
        if (!opened) return Unexpected(std::move(opened.error()));
        // Repeated after opening, so a link placed on the path between the first check and the
        // opening is caught.
        if (auto guarded = guard(); !guarded) return refuse(guarded.error().message);
        // The directory held is still the one the checked path names.
        auto named = fs.stat_path(parent_at);
        // The parent is stat-ed by path and compared with the held handle. If the path now leads
        // to another directory, the target is refused.
        if (!named || named->identity != parent->identity) return refuse(kPathChangedDuringValidation);

        PermanentDeleteTarget target;
        target.fs_ = &fs;
        target.path_ = path;
        target.name_ = std::move(name);
        target.parent_ = std::move(*parent);
        target.handle_ = std::move(opened->first);
        target.facts_ = opened->second;
        return target;
    } catch (...) {
        // Any exception while opening, an allocation failure included, becomes an error value;
        // nothing has been moved yet.
        return Unexpected(unexpected_stop(std::current_exception()));
    }
}

// No path guard and no re-check here; the caller vouches for the parent, which the target only
// points to. path_ stays empty, so path() calls path_text.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target_at(DeletionFileSystem& fs,
                                                                            const DirectoryHandle& parent,
                                                                            const std::filesystem::path& name,
                                                                            DeletionPathText path_text) {
    try {
        auto opened = open_entry_for_deletion(fs, parent, name);
        if (!opened) return Unexpected(std::move(opened.error()));
        PermanentDeleteTarget target;
        target.fs_ = &fs;
        target.path_text_ = std::move(path_text);
        target.name_ = name;
        target.borrowed_parent_ = &parent;
        target.handle_ = std::move(opened->first);
        target.facts_ = opened->second;
        return target;
    } catch (...) {
        return Unexpected(unexpected_stop(std::current_exception()));
    }
}

namespace {

// The StagingAccess lives on this function's stack; its trailing braces start with an empty
// staging name and an unopened staging handle.
PermanentDeleteResult stage(PermanentDeleteTarget& target, DeletionMode mode, std::uint64_t bytes,
                            std::uint64_t items, const util::CancellationCheck* check) noexcept {
    try {
        // Every exception that run lets out becomes an error value here, after the guard has
        // restored what it could.
        StagingAccess access{target, mode, bytes, items, check, {}, {}};
        return access.run();
    } catch (...) {
        return Unexpected(unexpected_stop(std::current_exception()));
    }
}

}  // namespace

PermanentDeleteResult permanently_delete_file_or_directory(PermanentDeleteTarget target, std::uint64_t expected_bytes,
                                                           std::uint64_t expected_items) {
    // The directory attribute read at open time chooses between a whole-directory walk and a
    // single-file delete.
    const DeletionMode mode = target.is_directory() ? DeletionMode::WholeDirectory : DeletionMode::File;
    return stage(target, mode, expected_bytes, expected_items, nullptr);
}

PermanentDeleteResult permanently_delete_directory_tree(PermanentDeleteTarget target,
                                                        const util::CancellationCheck& check) {
    // Tree and Contents ignore expected figures, so they pass zero and report what the walk
    // counted.
    if (!target.is_directory()) return refuse("only a regular directory can be removed as a directory tree");
    return stage(target, DeletionMode::Tree, 0, 0, &check);
}

PermanentDeleteResult permanently_delete_directory_contents(PermanentDeleteTarget target,
                                                            const util::CancellationCheck& check) {
    if (!target.is_directory()) return refuse("only a regular directory can be cleaned as directory contents");
    return stage(target, DeletionMode::Contents, 0, 0, &check);
}

PermanentDeleteResult permanently_remove_empty_directory(PermanentDeleteTarget target) {
    if (!target.is_directory()) return refuse("only a regular directory can be removed as empty");
    // No check is passed: the directory is removed in one call or not at all.
    return stage(target, DeletionMode::EmptyDirectory, 0, 0, nullptr);
}

}  // namespace sorrelbay::core::filesystem
