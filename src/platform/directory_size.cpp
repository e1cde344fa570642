#include "platform/directory_size.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/saturating.hpp"
#include "platform/directory_listing.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::platform {

namespace {

struct IdentityKey {
    std::uint64_t volume = 0;
    std::uint64_t file_index = 0;
    friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
};

struct IdentityKeyHash {
    std::size_t operator()(const IdentityKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.file_index) ^ (std::hash<std::uint64_t>{}(key.volume) * 31u);
    }
};

struct LinkedFile {
    std::uint64_t size = 0;
    std::uint32_t seen = 0;
    std::uint32_t links = 1;
};

}  // namespace

std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path) {
    return measure_directory_size(path, kDirectorySizeEntryLimit);
}

std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path, std::uint64_t entry_limit) {
    const auto root = read_entry_facts(path);
    if (!root || (root->attributes & kAttributeDirectory) == 0 || (root->attributes & kAttributeReparsePoint) != 0) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> pending{path};
    std::unordered_map<IdentityKey, LinkedFile, IdentityKeyHash> linked;
    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    while (!pending.empty()) {
        const std::filesystem::path directory = std::move(pending.back());
        pending.pop_back();
        auto listing = list_directory_entries(directory);
        if (!listing) return std::nullopt;
        for (auto& item : *listing) {
            if (!item) return std::nullopt;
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
            const std::uint32_t links = std::max<std::uint32_t>(identity->link_count, 1);
            auto [found, inserted] = linked.try_emplace(IdentityKey{identity->identity.volume, identity->identity.index},
                                                        LinkedFile{facts->size, 1, links});
            if (!inserted) {
                if (found->second.seen != std::numeric_limits<std::uint32_t>::max()) ++found->second.seen;
                found->second.links = std::max(found->second.links, links);
            }
        }
    }
    for (const auto& [key, file] : linked) {
        if (file.seen >= file.links) util::saturating_accumulate(total, file.size);
    }
    return total;
}

}  // namespace sorrelbay::platform
