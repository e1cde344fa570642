#include "platform/directory_listing.hpp"

namespace sorrelbay::platform {

// The entries' own facts are left to the caller, which reads them again when it needs them.
Result<DirectoryNames, IoError> list_directory_names(const std::filesystem::path& directory, std::uint64_t max_names) {
    auto items = list_directory_entries(directory, max_names);
    if (!items) return Unexpected(items.error());
    DirectoryNames listing;
    for (auto& item : *items) {
        if (!item) {
            listing.entry_error = item.error();
            break;
        }
        listing.names.push_back(item->path.filename());
    }
    return listing;
}

}  // namespace sorrelbay::platform
