#pragma once

// Permanent deletion of one file-system item, never through the recycle bin. The caller first
// opens the item as a PermanentDeleteTarget, which pins its identity (volume and file index) and
// keeps a handle on it; then one of the five entry points deletes it through the staging
// protocol: the item is renamed into a private ".sorrelbay-delete-<pid>-<n>" directory beside
// it, its identity is checked there, it is deleted there, and the staging directory is removed.
// A failure part-way moves what is left back to its own path (never replacing anything that
// appeared there meanwhile).
//
// Nothing is ever deleted through a link, a reparse point, a cloud placeholder or a mount point;
// entries that are neither regular files nor directories (sockets, FIFOs, devices) are never
// deleted and never entered. Nothing here throws: an exception inside a deletion (an allocation
// failure included) still moves what is left back to its path, and becomes an error value.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::filesystem {

inline constexpr std::string_view kPermanentDeleteLogTarget = "sorrelbay_core::filesystem::permanent_delete";

// Attributes that are never opened for deletion and never deleted by a walk: reparse point,
// offline, recall on open, recall on data access.
inline constexpr std::uint32_t kDirectoryAttribute = 0x10;
// Offline, recall on open, recall on data access: a cloud placeholder, whose deletion would delete
// the user's cloud copy.
inline constexpr std::uint32_t kPlaceholderAttributes = 0x441000;

enum class PermanentDeleteErrorKind : std::uint8_t { InUse, PermissionDenied, Changed, Other };

// An entry a walk left in place for safety, named below the deleted item (the item's own path
// joined with it is where the user finds it), and why: one of the "kept" texts below.
struct KeptEntry {
    std::filesystem::path path;
    std::string_view reason;
};

// Kept entries an outcome names; the rest are only counted. Enough for a rule's item-failure log.
inline constexpr std::size_t kListedKeptEntryLimit = 20;

struct PermanentDeleteOutcome {
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    // A walk removed at least one entry; always false for files, empty and whole directories.
    bool removed_any = false;
    // Entries a walk left in place, with the directories above them: sockets, FIFOs and devices,
    // and entries named like the staging directories deletions reserve. All of them are counted,
    // the first kListedKeptEntryLimit named.
    std::uint64_t kept_count = 0;
    std::vector<KeptEntry> kept_entries;
};

struct PermanentDeleteError {
    std::string message;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    // The item may no longer be intact at its own path.
    bool partial = false;
    // Part of the item was deleted and the rest was moved back to its path.
    bool remainder_restored = false;
    PermanentDeleteErrorKind kind = PermanentDeleteErrorKind::Other;

    const std::string& text() const noexcept { return message; }
};

// Builds the path of an item opened relative to a directory, for messages only.
using DeletionPathText = std::function<std::filesystem::path()>;

// An item opened for deletion; owned by one holder, its handle closed when it is dropped.
class PermanentDeleteTarget {
public:
    PermanentDeleteTarget(PermanentDeleteTarget&&) noexcept = default;
    PermanentDeleteTarget& operator=(PermanentDeleteTarget&&) noexcept = default;

    // The caller's path; for an item opened relative to a directory, built on demand.
    std::filesystem::path path() const { return path_text_ ? path_text_() : path_; }
    std::uint32_t attributes() const noexcept { return facts_.attributes; }
    std::uint32_t reparse_tag() const noexcept { return facts_.reparse_tag; }
    std::uint64_t size() const noexcept { return facts_.size; }
    std::optional<std::uint64_t> created_unix_ms() const noexcept { return facts_.created_unix_ms; }
    std::optional<std::uint64_t> accessed_unix_ms() const noexcept { return facts_.accessed_unix_ms; }
    std::optional<std::uint64_t> modified_unix_ms() const noexcept { return facts_.modified_unix_ms; }
    const platform::EntryIdentity& identity() const noexcept { return facts_.identity; }
    std::uint64_t file_index() const noexcept { return facts_.identity.index; }
    bool is_directory() const noexcept { return (facts_.attributes & kDirectoryAttribute) != 0; }
    const platform::EntryFacts& facts() const noexcept { return facts_; }

private:
    PermanentDeleteTarget() = default;

    const platform::DirectoryHandle& parent() const noexcept { return borrowed_parent_ ? *borrowed_parent_ : parent_; }

    friend Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path&,
                                                                                    const std::filesystem::path&,
                                                                                    platform::DeletionFileSystem&);
    friend Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target_at(
        platform::DeletionFileSystem&, const platform::DirectoryHandle&, const std::filesystem::path&,
        DeletionPathText);
    friend struct StagingAccess;

    platform::DeletionFileSystem* fs_ = nullptr;
    std::filesystem::path path_;
    DeletionPathText path_text_;
    std::filesystem::path name_;
    platform::DirectoryHandle parent_;  // owned, when opened by path
    const platform::DirectoryHandle* borrowed_parent_ = nullptr;
    platform::EntryHandle handle_;
    platform::EntryFacts facts_;
};

using PermanentDeleteResult = Result<PermanentDeleteOutcome, PermanentDeleteError>;

// A path whose root is not known: no change of file system is accepted anywhere on it.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path);
// A path inside `root` (a rule root, a cleaner's own root; the path itself when it is the root):
// a whole file system mounted strictly above the root is accepted, nothing at the root or below.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path,
                                                                         const std::filesystem::path& root);
// The root-less form through a given file system.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path,
                                                                         platform::DeletionFileSystem& fs);
// Through a given file system (tests wrap the real one to inject faults); an empty root is the
// root-less form.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target(const std::filesystem::path& path,
                                                                         const std::filesystem::path& root,
                                                                         platform::DeletionFileSystem& fs);
// The entry `name` of an open directory, which the caller has reached without links and keeps
// open until the target is consumed or dropped (the target borrows it). `path_text` gives the
// item's path for messages, only when one is written.
Result<PermanentDeleteTarget, PermanentDeleteError> open_deletion_target_at(platform::DeletionFileSystem& fs,
                                                                            const platform::DirectoryHandle& parent,
                                                                            const std::filesystem::path& name,
                                                                            DeletionPathText path_text);

// A file is deleted as one file, a directory with everything below it; a symbolic link or junction
// below it is removed itself, never followed. Success reports the expected numbers the caller gave,
// without measuring.
PermanentDeleteResult permanently_delete_file_or_directory(PermanentDeleteTarget target, std::uint64_t expected_bytes,
                                                           std::uint64_t expected_items);

// A directory and everything below it, by a cancellable walk that counts what it deletes. Entries
// that are neither regular files nor directories, and staging names, stay and are reported as
// kept, and so do the directories above them; the directory itself then goes back to its place.
PermanentDeleteResult permanently_delete_directory_tree(PermanentDeleteTarget target,
                                                        const util::CancellationCheck& check);

// Everything below a directory that can be removed, up to four workers on large directories; the
// directory itself goes back to its place when it remains. What stays for safety is reported as
// kept, as by the tree walk.
PermanentDeleteResult permanently_delete_directory_contents(PermanentDeleteTarget target,
                                                            const util::CancellationCheck& check);

PermanentDeleteResult permanently_remove_empty_directory(PermanentDeleteTarget target);

// Texts of the walk errors (they follow "failed to permanently delete the item: "); the "kept"
// texts are also the reasons of kept entries.
inline constexpr std::string_view kTreeDeletionCancelled = "directory tree deletion cancelled";
inline constexpr std::string_view kTreeLinkAppeared = "a link or reparse point appeared during directory tree deletion";
inline constexpr std::string_view kContentsDeletionCancelled = "directory contents deletion cancelled";
inline constexpr std::string_view kContentsLinkAppeared =
    "a link or reparse point appeared during directory contents deletion";
inline constexpr std::string_view kWorkerStoppedUnexpectedly =
    "a parallel directory deletion worker stopped unexpectedly";
inline constexpr std::string_view kTreeSpecialEntryKept =
    "an entry that is neither a regular file nor a directory was left in place during directory tree deletion";
inline constexpr std::string_view kTreeStagingNameKept =
    "an entry whose name begins with \".sorrelbay-delete-\", which is reserved for deletion staging directories, "
    "was left in place during directory tree deletion";
inline constexpr std::string_view kContentsSpecialEntryKept =
    "an entry that is neither a regular file nor a directory was left in place during directory contents deletion";
inline constexpr std::string_view kContentsStagingNameKept =
    "an entry whose name begins with \".sorrelbay-delete-\", which is reserved for deletion staging directories, "
    "was left in place during directory contents deletion";
inline constexpr std::string_view kDeletionOutOfMemory = "not enough memory to continue the deletion";
inline constexpr std::string_view kDeletionStoppedUnexpectedly = "the deletion stopped unexpectedly";

}  // namespace sorrelbay::core::filesystem
