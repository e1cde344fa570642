/*
 * Turns the package managers' recorded state into one digest, so that a change on disk yields a
 * different hex text. The watched paths are gathered first, then sorted and deduplicated. Each
 * path then feeds its key, its followed facts and, for a directory, a sorted listing. Every step
 * has a fixed order, so the same state always gives the same text, whatever order the roots or the
 * file system report things in.
 */
#include "platform/package_source_revision.hpp"

#include <array>

#include "base/domain_digest.hpp"
#include "platform/bounded_directory_listing.hpp"
#include "platform/facade_paths.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/inventory_ordering.hpp"
#include "platform/package_files.hpp"

namespace sorrelbay::platform {

namespace {

void feed_u128(util::DomainDigest& digest, ListingNanoseconds value) {
    std::array<std::uint8_t, 16> bytes{};
    // Little-endian over all sixteen bytes: byte i takes bits 8i to 8i+7. So 0x0102 feeds 02, 01
    // and then fourteen zero bytes, keeping the width fixed whatever the value.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    digest.bytes(bytes);
}

}  // namespace

std::vector<std::filesystem::path> package_source_watched_paths(const PackageSourceLocations& locations) {
    std::vector<std::filesystem::path> paths;
    for (const auto& root : locations.scoop_roots) paths.push_back(root.path / "apps");
    if (locations.steam_root) {
        paths.push_back(*locations.steam_root / "steamapps" / "libraryfolders.vdf");
        for (const auto& library : steam_library_folders(*locations.steam_root).paths) {
            paths.push_back(library / "steamapps");
        }
    }
    if (locations.chocolatey_root) paths.push_back(*locations.chocolatey_root / "lib");
    // The sort puts equivalent paths next to each other, which dedup_equivalent_paths needs
    // because it only drops neighbours.
    sort_paths_by_key(paths);
    dedup_equivalent_paths(paths);
    return paths;
}

std::string compute_package_source_revision(const PackageSourceLocations& locations) {
    util::DomainDigest digest("sorrelbay-windows-package-source-revision-v1");
    for (const auto& path : package_source_watched_paths(locations)) {
        digest.bytes(platform_path_key(path));
        const auto facts = read_followed_path_facts(path);
        if (!facts) {
            // A missing path feeds a marker instead of nothing, so a path vanishing or appearing
            // changes the digest.
            digest.bytes(std::string_view("missing"));
            continue;
        }
        digest.u64_le(facts->size);
        if (facts->modified) feed_u128(digest, *facts->modified);
        if (!facts->directory) continue;
        auto listing = collect_directory_listing(path);
        if (!listing) {
            digest.bytes(std::string_view("unreadable"));
            continue;
        }
        // Sorting makes the digest independent of the order in which the file system returns
        // entries.
        sort_directory_listing_entries(*listing);
        for (const auto& entry : *listing) {
            digest.bytes(entry.name);
            digest.u64_le(entry.size);
            feed_u128(digest, entry.modified);
        }
    }
    return digest.finish_hex();
}

}  // namespace sorrelbay::platform
