/*
 * Builds DiscoveryFileSystem over either the system's deletion file system or one handed in. Its
 * path guard is wired to read entry facts through that same file system, so link checks see
 * exactly what discovery sees. The free helpers use entry facts to tell plain directories and
 * mount crossings apart, and turn path names into text.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"

#include "base/path_text.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using platform::IoError;
using platform::IoErrorKind;

namespace {

// The system's file system, not owned: it lives as long as the process.
std::shared_ptr<platform::DeletionFileSystem> system_file_system() {
    // The aliasing constructor with an empty owner yields a pointer that deletes nothing, because
    // the system file system is a static object.
    return std::shared_ptr<platform::DeletionFileSystem>(std::shared_ptr<void>(),
                                                         &platform::system_deletion_file_system());
}

}  // namespace

DiscoveryFileSystem::DiscoveryFileSystem() : DiscoveryFileSystem(system_file_system()) {}

DiscoveryFileSystem::DiscoveryFileSystem(std::shared_ptr<platform::DeletionFileSystem> fs)
    : fs_(std::move(fs)), guard_(system_path_guard_source()) {
    // The lambda holds its own copy of the shared pointer, so the file system stays alive for as
    // long as any copy of the guard does.
    guard_.entry_facts = [files = fs_](const fs::path& p) { return files->read_entry_facts(p); };
}

const DiscoveryFileSystem& system_discovery_file_system() {
    // Built once on first use, over the system file system.
    static const DiscoveryFileSystem files;
    return files;
}

bool crosses_mount(const platform::EntryFacts& facts, const platform::EntryFacts& parent) noexcept {
    // A device or mount missing on either side counts as no crossing; differing devices are tested
    // first, then differing mounts.
    if (facts.device && parent.device && *facts.device != *parent.device) return true;
    return facts.mount && parent.mount && *facts.mount != *parent.mount;
}

bool is_real_directory(const fs::path& path) { return is_real_directory(path, system_discovery_file_system()); }

bool is_real_directory(const fs::path& path, const DiscoveryFileSystem& files) {
    auto facts = files.entry_facts(path);
    return facts && platform::is_plain_directory(*facts);
}

std::string file_name_text(const fs::path& path) {
    fs::path name = path.filename();
    // A trailing separator names the same entry as the path without it.
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
    return util::path_text_lossy(name);
}

bool is_deletion_staging_name(std::string_view name) noexcept { return name.starts_with(platform::kDeletionStagingNamePrefix); }

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
