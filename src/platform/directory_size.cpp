/*
 * Sums the bytes of a directory tree using an explicit stack of pending directories instead of
 * recursion. The whole measurement is given up on any listing, entry or metadata error, and once
 * the entry count passes the limit. Each entry's attributes merge its own facts with the
 * listing's, so reparse points and directories on another mount are skipped. Other directories are
 * pushed onto the stack, and files are added to the total. A file whose opened identity can be
 * read goes through a linked-file table keyed by that identity and its link count; one whose
 * identity cannot be read is added directly.
 */
#include "platform/directory_size.hpp"

#include <variant>
#include <vector>

#include "base/saturating.hpp"
#include "platform/directory_listing.hpp"
#include "platform/entry_facts.hpp"
#include "platform/linked_files.hpp"

namespace sorrelbay::platform {

std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path) {
    return measure_directory_size(path, kDirectorySizeEntryLimit);
}

std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path, std::uint64_t entry_limit) {
    const auto root = read_entry_facts(path);
    // The root itself must be a directory that is not a reparse point, so a link to a directory
    // gives none rather than its target's size.
    if (!root || (root->attributes & kAttributeDirectory) == 0 || (root->attributes & kAttributeReparsePoint) != 0) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> pending{path};
    LinkedFileTable<std::monostate> linked;
    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    while (!pending.empty()) {
        const std::filesystem::path directory = std::move(pending.back());
        pending.pop_back();
        auto listing = list_directory_entries(directory);
        if (!listing) return std::nullopt;
        for (auto& item : *listing) {
            if (!item) return std::nullopt;
            // Counted before any facts are read, so with a limit of 0 the first entry already
            // gives none, while an empty root still measures 0.
            if (++entries > entry_limit) return std::nullopt;
            const auto facts = read_entry_facts(item->path);
            if (!facts) return std::nullopt;
            // The listing also marks a directory on another file system (linux) as a link.
            const std::uint32_t attributes = facts->attributes | item->attributes.value_or(0);
            if ((attributes & kAttributeReparsePoint) != 0) continue;
            if ((attributes & kAttributeDirectory) != 0) {
                pending.push_back(std::move(item->path));
                continue;
            }
            const auto identity = read_opened_entry_facts(item->path);
            if (!identity) {
                util::saturating_accumulate(total, facts->size);
                continue;
            }
            // Counted once every link of it was met here; a link elsewhere keeps its data.
            util::saturating_accumulate(total, linked.bytes_to_count(identity->identity, facts->size, identity->link_count));
        }
    }
    return total;
}

}  // namespace sorrelbay::platform
