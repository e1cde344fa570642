#pragma once

// Files with several hard links. Their data stays on the disk while any link remains, so a
// measurement counts such a file's bytes once, and only when it met every link of it; a deletion
// counts them once every link the file had is gone. The table holds only files met at a link
// while they had more than one: a file with one link is counted where it is met.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>

#include "platform/build_target.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::platform {

struct EntryIdentityHash {
    std::size_t operator()(const EntryIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>{}(identity.index) ^ (std::hash<std::uint64_t>{}(identity.volume) * 31u);
    }
};

// How many links a measurement of the scan waits for before it counts a regular file. Windows
// scans keep the sizes of the directory listing, which carries no link count.
inline std::uint32_t measured_link_count(const EntryFacts& facts) noexcept {
    if (kWindowsTarget) return 1;
    return facts.link_count;
}

// `Owner` is where a counted file's bytes go (a subdirectory's entry, a scan source): the smallest
// of the owners that met it, so the result never depends on the order of meeting.
template <class Owner>
class LinkedFileTable {
public:
    struct File {
        std::uint64_t size = 0;
        std::uint32_t seen = 0;   // links met, saturating
        std::uint32_t links = 1;  // the largest link count reported
        Owner owner{};
        bool counted = false;
    };

    // Meets the file at `seen` more of its links. Gives the file when this completes it: its bytes
    // are to be counted now, and never again.
    const File* meet(const EntryIdentity& identity, std::uint64_t size, std::uint32_t links, const Owner& owner,
                     std::uint32_t seen = 1) {
        auto [it, inserted] = files_.try_emplace(identity, File{size, 0, std::max<std::uint32_t>(links, 1), owner});
        File& file = it->second;
        if (!inserted) {
            file.links = std::max(file.links, links);
            if (owner < file.owner) file.owner = owner;
        }
        constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
        file.seen = seen > kMax - file.seen ? kMax : file.seen + seen;
        if (file.counted || file.seen < file.links) return nullptr;
        file.counted = true;
        return &file;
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
    // is never counted again.
    template <class Count>
    void absorb(LinkedFileTable&& other, Count&& count) {
        for (auto& [identity, file] : other.files_) {
            if (file.counted) {
                auto [it, inserted] = files_.try_emplace(identity, file);
                if (!inserted) it->second.counted = true;
                continue;
            }
            if (const File* done = meet(identity, file.size, file.links, file.owner, file.seen)) count(*done);
        }
        other.files_.clear();
    }

    // Every file met at some of its links only: `visit(identity, file)`.
    template <class Visit>
    void for_each_open(Visit&& visit) const {
        for (const auto& [identity, file] : files_) {
            if (!file.counted) visit(identity, file);
        }
    }

private:
    std::unordered_map<EntryIdentity, File, EntryIdentityHash> files_;
};

}  // namespace sorrelbay::platform
