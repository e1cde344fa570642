/*
 * Turns the bounded entry listing of a directory into listing facts, one per readable item, each
 * keyed by its lowered, lossily decoded file name.
 */
#include "platform/bounded_directory_listing.hpp"

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/directory_listing.hpp"

namespace sorrelbay::platform {

Result<std::vector<DirectoryListingFacts>, IoError> collect_directory_listing(const std::filesystem::path& directory) {
    auto items = list_directory_entries(directory, kDirectoryListingLimit);
    if (!items) return Unexpected(std::move(items).error());
    std::vector<DirectoryListingFacts> facts;
    for (auto& item : *items) {
        // An unreadable item is skipped rather than failing the whole listing.
        if (!item) continue;
        facts.push_back(DirectoryListingFacts{util::ascii_lowercase(util::path_text_lossy(item->path.filename())),
                                              item->size.value_or(0), item->modified.value_or(0)});
    }
    return facts;
}

}  // namespace sorrelbay::platform
