#pragma once

// Files with several hard links. Their data stays on the disk while any link remains, so a
// measurement counts such a file's bytes once, and only when it met every link of it; a deletion
// counts them once every link the file had is gone. The table holds only files met at a link
// while they had more than one: a file with one link is counted where it is met.
//
// A pnpm store or a monorepo links every file of a tree, so a table may hold millions of files:
// each is a flat record of 32 bytes in a chunked list, which grows without copying and is handed
// over whole, found through an index of 8 bytes a slot that is rebuilt from the records. (A
// position takes 32 bits of a slot: 2^32 records would need 128 GiB.)

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/build_target.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::platform {

// How many links a measurement of the scan waits for before it counts a regular file. Windows
// scans keep the sizes of the directory listing, which carries no link count.
inline std::uint32_t measured_link_count(const EntryFacts& facts) noexcept {
    if (kWindowsTarget) return 1;
    return facts.link_count;
}

// `Owner` is where a counted file's bytes go (a subdirectory's entry, a scan source), a small
// value: the smallest of the owners that met it by `less`, so the result never depends on the
// order of meeting.
template <class Owner>
class LinkedFileTable {
    static_assert(std::is_trivially_copyable_v<Owner> && sizeof(Owner) <= sizeof(std::uint32_t));

public:
    struct File {
        std::uint64_t index = 0;  // the file index of its identity
        std::uint64_t size = 0;
        std::uint32_t seen = 0;   // links met, saturating
        std::uint32_t links = 1;  // the largest link count reported
        std::uint32_t volume : 31 = 0;  // the position of its identity's volume in the table's list
        std::uint32_t counted : 1 = 0;
        Owner owner{};
    };

    std::size_t size() const noexcept { return files_.size(); }
    bool empty() const noexcept { return files_.empty(); }

    // Meets the file at `seen` more of its links. Gives the file when this completes it: its bytes
    // are to be counted now, and never again.
    template <class Less = std::less<Owner>>
    const File* meet(const EntryIdentity& identity, std::uint64_t size, std::uint32_t links, const Owner& owner,
                     std::uint32_t seen = 1, Less less = {}) {
        auto [file, inserted] = find_or_add(identity, size, links, owner);
        if (!inserted) {
            file->links = std::max(file->links, links);
            if (less(owner, file->owner)) file->owner = owner;
        }
        constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
        file->seen = seen > kMax - file->seen ? kMax : file->seen + seen;
        if (file->counted || file->seen < file->links) return nullptr;
        file->counted = 1;
        return file;
    }

    // The bytes to count now for a file met at one of its links: all of them for a file with one
    // link; for one with several, its size when this completes it, else 0.
    std::uint64_t bytes_to_count(const EntryIdentity& identity, std::uint64_t size, std::uint32_t links,
                                 const Owner& owner = {}) {
        if (links <= 1) return size;
        const File* file = meet(identity, size, links, owner);
        return file != nullptr ? file->size : 0;
    }

    // Takes in the table of another part of the same measurement (another thread's, another
    // root's), calling `count(file)` for every file that completes; a file the other part counted
    // is never counted again. `owner_of` turns the other table's owners into this one's.
    template <class Count, class Less = std::less<Owner>, class OwnerOf = std::identity>
    void absorb(LinkedFileTable&& other, Count&& count, Less less = {}, OwnerOf owner_of = {}) {
        // With the same owners on both sides the larger table stays and the smaller one's files
        // move into it; which one that is changes no count.
        if constexpr (std::is_same_v<std::remove_cvref_t<OwnerOf>, std::identity>) {
            if (other.size() > size()) swap(other);
        }
        std::vector<std::uint64_t>().swap(other.slots_);
        for (; !other.empty(); other.pop_front()) {
            const File& file = other.front();
            const EntryIdentity identity = other.identity_of(file);
            const Owner owner = owner_of(file.owner);
            if (!file.counted) {
                if (const File* done = meet(identity, file.size, file.links, owner, file.seen, less)) count(*done);
                continue;
            }
            auto [ours, inserted] = find_or_add(identity, file.size, file.links, owner);
            if (inserted) ours->seen = file.seen;
            ours->counted = 1;
        }
        other = LinkedFileTable{};
    }

    // Every file met at some of its links only: `visit(identity, file)`.
    template <class Visit>
    void for_each_open(Visit&& visit) const {
        for (const File& file : files_) {
            if (!file.counted) visit(identity_of(file), file);
        }
    }

    // Keeps only the files not counted yet, each owner turned into `owner_of(owner)`.
    template <class OwnerOf>
    void keep_open(OwnerOf&& owner_of) {
        std::vector<std::uint64_t>().swap(slots_);  // positions move: rebuilt when a file is met
        std::erase_if(files_, [](const File& file) { return file.counted != 0; });
        for (File& file : files_) file.owner = owner_of(file.owner);
    }

    // Read as a list, in the order met: the first file, its identity, and its removal, which gives
    // its memory back.
    const File& front() const { return files_.front(); }
    EntryIdentity identity_of(const File& file) const { return EntryIdentity{volumes_[file.volume], file.index}; }
    void pop_front() {
        if (!slots_.empty()) std::vector<std::uint64_t>().swap(slots_);  // positions move: rebuilt when met
        files_.pop_front();
    }

    void swap(LinkedFileTable& other) noexcept {
        files_.swap(other.files_);
        slots_.swap(other.slots_);
        volumes_.swap(other.volumes_);
    }

private:
    // A slot holds 1 + the file's position in `files_` (0: free) and, above, the top half of the
    // file's hash, so a probe rarely reads a file that is not the one looked for.
    static constexpr std::uint64_t kPositionMask = 0xFFFFFFFFu;

    static std::uint64_t hash_of(const EntryIdentity& identity) noexcept {
        std::uint64_t x = identity.index ^ (identity.volume * 0x9E3779B97F4A7C15u);
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDu;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53u;
        x ^= x >> 33;
        return x;
    }

    // A walk stays on one file system, and a rule's roots lie on a few: a short list.
    std::uint32_t volume_position(std::uint64_t volume) {
        for (std::size_t i = volumes_.size(); i-- > 0;) {
            if (volumes_[i] == volume) return static_cast<std::uint32_t>(i);
        }
        volumes_.push_back(volume);
        return static_cast<std::uint32_t>(volumes_.size() - 1);
    }

    void place(std::uint64_t hash, std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = static_cast<std::size_t>(hash) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = (position + 1) | (hash & ~kPositionMask);
    }

    // At most three slots in four are taken, so probes stay short. A larger index is built from
    // the records after the old one is freed: growing never holds both.
    void make_room() {
        if ((files_.size() + 1) * 4 <= slots_.size() * 3) return;
        std::size_t capacity = std::max<std::size_t>(16, slots_.size() * 2);
        while ((files_.size() + 1) * 4 > capacity * 3) capacity *= 2;
        std::vector<std::uint64_t>().swap(slots_);
        slots_.assign(capacity, 0);
        for (std::size_t position = 0; position < files_.size(); ++position) {
            place(hash_of(identity_of(files_[position])), position);
        }
    }

    std::pair<File*, bool> find_or_add(const EntryIdentity& identity, std::uint64_t size, std::uint32_t links,
                                       const Owner& owner) {
        make_room();
        const std::uint64_t hash = hash_of(identity);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t taken = slots_[slot];
            if (taken == 0) break;
            if ((taken & ~kPositionMask) != (hash & ~kPositionMask)) continue;
            File& file = files_[(taken & kPositionMask) - 1];
            if (file.index == identity.index && volumes_[file.volume] == identity.volume) return {&file, false};
        }
        File file;
        file.index = identity.index;
        file.size = size;
        file.links = std::max<std::uint32_t>(links, 1);
        file.volume = volume_position(identity.volume);
        file.owner = owner;
        files_.push_back(file);
        place(hash, files_.size() - 1);
        return {&files_.back(), true};
    }

    std::deque<File> files_;
    std::vector<std::uint64_t> slots_;
    std::vector<std::uint64_t> volumes_;
};

// The regular files with several hard links that a walk met at only some of them: a link elsewhere
// keeps their data on the disk, so their bytes are in no entry, and a caller measuring several
// trees for one total (the scan over a rule's roots) counts each once it has met every link. Kept
// in the order met (nothing depends on it), with the paths of their entries once each.
class PartlyLinkedFiles {
public:
    using Table = LinkedFileTable<std::uint32_t>;

    PartlyLinkedFiles() = default;
    // The files of `table` not counted yet, each owned by the entry at the path `entry_of(owner)`;
    // the table is taken over whole.
    template <class EntryOf>
    PartlyLinkedFiles(Table&& table, EntryOf&& entry_of) : files_(std::move(table)) {
        // A file's owner becomes the position of its entry's path in `entries_`.
        std::vector<std::uint32_t> owners;
        files_.for_each_open([&owners](const EntryIdentity&, const Table::File& file) {
            if (owners.empty() || owners.back() != file.owner) owners.push_back(file.owner);
        });
        std::sort(owners.begin(), owners.end());
        owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
        for (const std::uint32_t owner : owners) entries_.push_back(entry_of(owner));
        files_.keep_open([&owners](std::uint32_t owner) {
            return static_cast<std::uint32_t>(std::lower_bound(owners.begin(), owners.end(), owner) - owners.begin());
        });
    }

    bool empty() const noexcept { return files_.empty(); }

    // Hands the files over whole: a table whose owners are positions in `entries`.
    Table release(std::vector<std::filesystem::path>& entries) && {
        entries = std::move(entries_);
        entries_.clear();
        Table files;
        files.swap(files_);
        return files;
    }

private:
    std::vector<std::filesystem::path> entries_;
    Table files_;
};

}  // namespace sorrelbay::platform
