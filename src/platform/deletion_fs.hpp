#pragma once

// What permanent deletion needs of the file system, relative to directory handles. A directory
// handle is an open descriptor (linux) or an open HANDLE (windows), and every step below it is an
// *at call or a handle-relative open on it, so a path is never resolved twice and no walk stores
// one: a deep tree costs the same per entry as a shallow one.
//
// Nothing here follows a link: an entry that is a link, a mount point or (windows) any reparse
// point or cloud placeholder is reported with the reparse-point attribute and never entered. On
// windows a directory opened below a directory (under Wine any entry) must also lie on its volume
// at its final path followed by the name; one that does not was reached through a link the system
// did not report (Wine shows unix symbolic links as plain directories and files) and is reported
// and refused as a link, and under Wine nothing is moved or deleted through a handle that does not
// lie at its place.
// Deletion code reaches the system only through DeletionFileSystem, so tests can wrap the real
// one and inject faults the machine cannot produce on demand. Project discovery and the cleaners
// that look before they delete read through it as well, by path, so one test file system serves
// them all.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/directory_listing.hpp"
#include "platform/entry_facts.hpp"
#include "platform/native_handle.hpp"

namespace sorrelbay::platform {

// The name prefix of deletion staging directories (".sorrelbay-delete-<pid>-<n>"): every walk, the
// platform's measuring walks included, passes over them without a count.
inline constexpr std::string_view kDeletionStagingNamePrefix = ".sorrelbay-delete-";

// An opened directory: its handle, the path it was opened by (for messages only; empty for a
// directory opened relative to another, whose path is its walk's business), and its identity and
// file system at opening.
struct DirectoryHandle {
    NativeHandle handle;
    std::filesystem::path path;
    EntryIdentity identity;
    std::optional<std::uint64_t> mount;  // linux mount id, where the kernel reports it
    // Windows: its final path when it was opened, which what is opened below it must continue.
    // Empty on linux, and while a walk keeps the directory closed.
    std::filesystem::path final_path;
};

// An entry opened without following links, read-attributes only, sharing everything.
struct EntryHandle {
    NativeHandle handle;
    // The directory it was opened from: on linux an entry on another file system or mount than
    // this one is a mount point; on windows a directory must lie on its volume.
    std::uint64_t parent_volume = 0;
    std::optional<std::uint64_t> parent_mount;
    // Windows: the directory's final path followed by the entry's name, where a directory entry
    // must lie.
    std::filesystem::path place;
};

// Reads the names of a directory, in the order the system returns them, without "." and "..".
class DirectoryLister {
public:
    virtual ~DirectoryLister() = default;
    // Up to `max` names; an empty batch means the listing is exhausted.
    virtual Result<std::vector<std::filesystem::path>, IoError> next_batch(std::size_t max) = 0;
};

class DeletionFileSystem {
public:
    virtual ~DeletionFileSystem() = default;

    // Opens a directory by its full path, every component without following a link: a component
    // that is a link fails. On linux a change of file system or mount between two components fails
    // too (CrossesDevices), except strictly above `root` at the mount point of a whole file system
    // (a separate /home, a tmpfs /tmp), the path guard's rule; an empty root accepts none. Below a
    // handle, open_subdirectory never crosses one.
    virtual Result<DirectoryHandle, IoError> open_directory_path(const std::filesystem::path& path,
                                                                 const std::filesystem::path& root) = 0;
    // The facts of the entry at a path, without following a link at its last component (the
    // ancestors are resolved as the system does); an entry on another file system or mount than
    // its parent is reported as a link.
    virtual Result<EntryFacts, IoError> stat_path(const std::filesystem::path& path) = 0;
    // Opens the plain directory at a path, its last component not followed (a link, a mount point
    // or a non-directory fails); the ancestors are resolved as the system does.
    virtual Result<DirectoryHandle, IoError> open_directory_no_follow(const std::filesystem::path& path) = 0;
    // Opens a plain subdirectory of a directory: a link, a mount point or a non-directory fails
    // (NotADirectory / FilesystemLoop / CrossesDevices), and so (FilesystemLoop) does a windows
    // directory that is not at its place below `dir`. On windows the handle does not share
    // deletion, so the directory cannot be moved away while it is held.
    virtual Result<DirectoryHandle, IoError> open_subdirectory(const DirectoryHandle& dir,
                                                               const std::filesystem::path& name) = 0;
    // Opens the directory a directory was reached from ("..", on windows the parent of its final
    // path), so a deep walk can close the directories far above it and come back to them. The
    // caller compares the identity with the one it remembers.
    virtual Result<DirectoryHandle, IoError> open_parent_directory(const DirectoryHandle& dir) = 0;
    // Opens the entry itself, whatever it is (a link is opened, not followed).
    virtual Result<EntryHandle, IoError> open_entry(const DirectoryHandle& dir, const std::filesystem::path& name) = 0;
    // The facts of an opened entry; what stat_at reports as a link is reported as one here too.
    virtual Result<EntryFacts, IoError> read_handle_facts(const EntryHandle& entry) = 0;
    // The facts of the entry, read without following a link; an entry on another file system or
    // mount than the directory, or a windows directory not at its place below it, is reported as
    // a link.
    virtual Result<EntryFacts, IoError> stat_at(const DirectoryHandle& dir, const std::filesystem::path& name) = 0;
    // A new directory, private to the user where the system allows; AlreadyExists when the name
    // is taken.
    virtual Result<void, IoError> make_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) = 0;
    // Moves an entry; with `replace` false an existing destination is never replaced (the move
    // fails with AlreadyExists instead).
    virtual Result<void, IoError> rename_at(const DirectoryHandle& from_dir, const std::filesystem::path& from_name,
                                            const DirectoryHandle& to_dir, const std::filesystem::path& to_name,
                                            bool replace) = 0;
    // Deletes a file entry (never a directory; a link is removed itself, never followed).
    virtual Result<void, IoError> delete_file_at(const DirectoryHandle& dir, const std::filesystem::path& name) = 0;
    // Removes an empty directory.
    virtual Result<void, IoError> remove_directory_at(const DirectoryHandle& dir,
                                                      const std::filesystem::path& name) = 0;
    virtual Result<std::unique_ptr<DirectoryLister>, IoError> list_directory(const DirectoryHandle& dir) = 0;

    // Reads by path for code that looks before it opens anything (discovery, the cleaners'
    // previews). The facts are those of platform::read_entry_facts: on windows read without
    // opening the entry, so a locked file or a placeholder is read without a recall; on linux a
    // mount point stays a directory, with its own device and mount.
    virtual Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) = 0;
    // The names of a directory in the system's order, at most `max_names` of them; fails when it
    // cannot be opened for enumeration.
    virtual Result<DirectoryNames, IoError> list_directory_names(
        const std::filesystem::path& directory, std::uint64_t max_names = std::numeric_limits<std::uint64_t>::max()) = 0;
};

// The real file system of the running target.
DeletionFileSystem& system_deletion_file_system();

std::uint32_t current_process_id() noexcept;
// At least 1.
std::uint32_t processor_count() noexcept;
// A sharing or lock violation (windows 32, 33; linux EBUSY, ETXTBSY).
bool is_in_use_error(const IoError& error) noexcept;

}  // namespace sorrelbay::platform
