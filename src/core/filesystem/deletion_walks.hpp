#pragma once

// The walks of permanent deletion, on a staged item: the tree walk (everything, cancellable) and
// the contents walk (everything that can be removed, in parallel on large directories). Both hold
// an explicit stack of directory frames (names and handles, never paths), so depth grows neither
// the call stack nor memory per level, and both re-check every entry without following links
// just before they touch it. Neither deletes nor enters an entry that is neither a regular file
// nor a directory, or whose name is a staging name: it is recorded as kept, and the directories
// above it stay.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/filesystem/directory_walk_stack.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/linked_files.hpp"

namespace sorrelbay::core::filesystem {

// What a walk has removed so far.
struct WalkRecord {
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
    bool removed_any = false;
    // Files deleted while they had other links: their bytes count once every link they had then
    // was deleted here, by the walk or by its workers (two workers may each see the other's link).
    platform::LinkedFileTable<std::monostate> linked{};
    // Entries left in place: neither regular files nor directories, or named like the staging
    // directories deletions reserve. The first kListedKeptEntryLimit of them by path below the item.
    std::uint64_t specials_kept = 0;
    std::uint64_t staging_names_kept = 0;
    std::vector<KeptEntry> kept;

    // One file deleted, with the facts read just before: its bytes are released with its last link.
    void add_deleted_file(const platform::EntryFacts& facts);
    // One entry left in place; its path below the item is built only while the list has room.
    void add_kept(bool staging_name, std::string_view reason, const std::function<std::filesystem::path()>& path);
    void add(WalkRecord&& other);
};

struct WalkFailure {
    std::string text;
    std::optional<platform::IoError> io;  // the system error, when there was one
};

// A listing batch (kDeletionBatchSize names at most) of at least kParallelBatchThreshold names is
// spread over up to kMaxDeletionWorkers workers.
inline constexpr std::size_t kParallelBatchThreshold = 0x200;
inline constexpr std::size_t kMaxDeletionWorkers = 4;

struct TreeWalkTexts {
    std::string_view cancelled;
    std::string_view link_appeared;
};

// Deletes the entry `name` of `dir` and everything below it, empty directories included. The
// entry must have the expected identity. A link or a mount point ends the walk with an error; so
// does cancellation (checked before every entry and every removal; `check` may be empty). Special
// entries and staging directories are kept (and make their ancestors stay). Returns whether the
// entry itself was removed.
Result<bool, WalkFailure> delete_tree_entry(platform::DeletionFileSystem& fs, const platform::DirectoryHandle& dir,
                                            const std::filesystem::path& name,
                                            const platform::EntryIdentity& expected,
                                            const util::CancellationCheck& check, WalkRecord& record);

// The platform's recursive removal of a whole directory: as the tree walk, without cancellation,
// except that a symbolic link or junction below the entry is removed itself and never followed (its
// target stays as it is). A cloud placeholder, any other reparse point or a mount point still ends
// the walk with an error.
Result<bool, WalkFailure> delete_whole_directory_entry(platform::DeletionFileSystem& fs,
                                                       const platform::DirectoryHandle& dir,
                                                       const std::filesystem::path& name,
                                                       const platform::EntryIdentity& expected, WalkRecord& record);

// Deletes what can be deleted of the entry `name` of `dir`; a directory is removed only when it
// had entries and every one was removed. Returns whether the entry itself was removed. Special
// entries and staging directories are kept (and make their ancestors stay).
Result<bool, WalkFailure> delete_contents_entry(platform::DeletionFileSystem& fs,
                                                const platform::DirectoryHandle& dir,
                                                const std::filesystem::path& name,
                                                const std::optional<platform::EntryIdentity>& expected,
                                                const util::CancellationCheck& check, WalkRecord& record,
                                                bool parallel);

// Workers a batch of `count` names would use (0 when it is handled in place).
std::size_t deletion_worker_count(std::size_t count, std::uint32_t processors) noexcept;

}  // namespace sorrelbay::core::filesystem
