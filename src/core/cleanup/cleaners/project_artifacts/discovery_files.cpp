#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"

#include <system_error>

#include "core/util/path_text.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using platform::IoError;
using platform::IoErrorKind;

namespace {

Result<RawDirectoryListing, IoError> list_with_library(const fs::path& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory, fs::directory_options::none, ec);
    if (ec) return Unexpected(io_error_from_error_code(ec));
    RawDirectoryListing listing;
    for (const fs::directory_iterator end; it != end;) {
        listing.names.push_back(it->path().filename());
        it.increment(ec);
        if (ec) {
            listing.entry_error = io_error_from_error_code(ec);
            break;
        }
    }
    return listing;
}

}  // namespace

IoError io_error_from_error_code(const std::error_code& error) {
    IoErrorKind kind = IoErrorKind::Other;
    if (error == std::errc::no_such_file_or_directory) {
        kind = IoErrorKind::NotFound;
    } else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
        kind = IoErrorKind::PermissionDenied;
    } else if (error == std::errc::not_a_directory) {
        kind = IoErrorKind::NotADirectory;
    } else if (error == std::errc::too_many_symbolic_link_levels) {
        kind = IoErrorKind::FilesystemLoop;
    }
    return IoError::from_kind(kind, error.message());
}

const DiscoveryFileSystem& system_discovery_file_system() {
    static const DiscoveryFileSystem files{
        [](const fs::path& p) { return platform::read_entry_facts(p); },
        [](const fs::path& p) { return list_with_library(p); },
        system_path_guard_source(),
    };
    return files;
}

bool is_plain_directory(const platform::EntryFacts& facts) noexcept {
    return facts.type != platform::EntryType::Special &&
           (facts.attributes & (platform::kAttributeDirectory | platform::kRefusedEntryAttributes)) ==
               platform::kAttributeDirectory;
}

bool crosses_mount(const platform::EntryFacts& facts, const platform::EntryFacts& parent) noexcept {
    if (facts.device && parent.device && *facts.device != *parent.device) return true;
    return facts.mount && parent.mount && *facts.mount != *parent.mount;
}

bool is_real_directory(const fs::path& path) { return is_real_directory(path, system_discovery_file_system()); }

bool is_real_directory(const fs::path& path, const DiscoveryFileSystem& files) {
    auto facts = files.entry_facts(path);
    return facts && is_plain_directory(*facts);
}

std::string file_name_text(const fs::path& path) {
    fs::path name = path.filename();
    // A trailing separator names the same entry as the path without it.
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
    return util::path_text_lossy(name);
}

bool is_deletion_staging_name(std::string_view name) noexcept { return name.starts_with(platform::kDeletionStagingNamePrefix); }

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
