#pragma once

// The one reader of an entry's own facts, without following a link: what walks, guards, measures,
// fingerprints and deletion decide from. A link, a mount point (linux) or any reparse point or cloud
// placeholder (windows) is reported, never entered or resolved.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// Windows file attributes. On linux the readers synthesise them: kAttributeDirectory for a
// directory, kAttributeReparsePoint for a link (and, where the reader says so, a mount point),
// kAttributeNormal otherwise; offline and recall bits never occur there.
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kAttributeOffline = 0x1000;
inline constexpr std::uint32_t kAttributeRecallOnOpen = 0x40000;
inline constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x400000;
// A link or reparse point, or a cloud placeholder that reading or entering would recall: never
// followed, entered, read or counted as a plain entry.
inline constexpr std::uint32_t kRefusedEntryAttributes =
    kAttributeReparsePoint | kAttributeOffline | kAttributeRecallOnOpen | kAttributeRecallOnDataAccess;
// Masked with this, a plain directory leaves exactly kAttributeDirectory and a plain file nothing.
inline constexpr std::uint32_t kEntryKindAttributes = kRefusedEntryAttributes | kAttributeDirectory;

// Symbolic link reparse tag (name surrogate bit set), reported for links on linux.
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;
// Mount point reparse tag, reported on linux for an entry on another file system or mount.
inline constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003;

// The physical identity of an entry: volume serial number (the full st_dev on linux) and file
// index (st_ino on linux).
struct EntryIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

enum class EntryType : std::uint8_t {
    File,       // a regular file
    Directory,  // a plain directory
    Link,       // a symbolic link, junction, mount point, other reparse point or placeholder: never followed
    Special,    // a socket, FIFO or device: never deleted and never entered
};

struct EntryFacts {
    EntryType type = EntryType::File;
    std::uint32_t attributes = 0;
    // Windows: read only through an opened entry; linux: set for links and mount points.
    std::uint32_t reparse_tag = 0;
    // The entry's own size in bytes (a link's own size, not its target's).
    std::uint64_t size = 0;
    // Unix milliseconds; none before 1970 or where the system keeps no such time.
    std::optional<std::uint64_t> created_unix_ms;
    std::optional<std::uint64_t> accessed_unix_ms;
    std::optional<std::uint64_t> modified_unix_ms;
    // The last write to the nanosecond: seconds since 1970-01-01 UTC, negative before it, and the
    // nanoseconds counting forward (0..999999999).
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    // Windows reads these only through an opened entry (read_opened_entry_facts and the deletion
    // seam); a path read leaves them zero.
    EntryIdentity identity;
    std::uint32_t link_count = 0;
    // Linux only: the file system (st_dev) and the mount (statx mount id, where the kernel reports
    // it). Windows has none: a volume change there is a reparse point.
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> mount;
};

// A regular file that is no link, reparse point or placeholder (and on linux no socket, FIFO or
// device).
inline bool is_plain_file(const EntryFacts& facts) noexcept {
    return facts.type == EntryType::File &&
           (facts.attributes & kEntryKindAttributes) == 0;
}

// Exactly the directory attribute among directory, reparse point, offline and both recall bits
// (and on linux no socket, FIFO or device).
inline bool is_plain_directory(const EntryFacts& facts) noexcept {
    return facts.type != EntryType::Special && (facts.attributes & kEntryKindAttributes) == kAttributeDirectory;
}

// The entry at a path, its last component not followed (the ancestors are resolved as the system
// does). Windows reads the attributes, size and times without opening the entry, so a locked file
// or a placeholder is read without a recall.
Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path);

// The same, with the identity and link count: the entry itself is opened for its attributes only
// (windows), or read as above (linux).
Result<EntryFacts, IoError> read_opened_entry_facts(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
