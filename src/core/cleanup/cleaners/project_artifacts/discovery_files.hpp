#pragma once

// What project discovery reads of the file system: the facts of one entry (never following a
// link), the names in one directory, and the link-free path guard, all through the one file-system
// contract. Tests hand in a file system that adds what the build machine cannot produce (cloud
// placeholders, offline files, junctions, unreadable entries); the guard reads through it too.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/shared/path_guard.hpp"
#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

using RawDirectoryListing = platform::DirectoryNames;

class DiscoveryFileSystem {
public:
    // The system's file system.
    DiscoveryFileSystem();
    explicit DiscoveryFileSystem(std::shared_ptr<platform::DeletionFileSystem> fs);

    Result<platform::EntryFacts, platform::IoError> entry_facts(const std::filesystem::path& path) const {
        return fs_->read_entry_facts(path);
    }
    // Fails when the directory cannot be opened for enumeration; stops after `max_names` names.
    Result<RawDirectoryListing, platform::IoError> list_directory(
        const std::filesystem::path& directory,
        std::uint64_t max_names = std::numeric_limits<std::uint64_t>::max()) const {
        return fs_->list_directory_names(directory, max_names);
    }
    // The system's guard, reading entry facts through the same file system.
    const PathGuardSource& guard() const noexcept { return guard_; }

private:
    std::shared_ptr<platform::DeletionFileSystem> fs_;
    PathGuardSource guard_;
};

const DiscoveryFileSystem& system_discovery_file_system();

// A directory reached through a mount point on linux: another file system or mount than its
// parent's. Never true on windows, where no device or mount is reported.
bool crosses_mount(const platform::EntryFacts& facts, const platform::EntryFacts& parent) noexcept;

// A directory, read without following a link, that is not a reparse point, offline or a cloud
// placeholder. Any error reading it gives false.
bool is_real_directory(const std::filesystem::path& path);
bool is_real_directory(const std::filesystem::path& path, const DiscoveryFileSystem& files);

// The final component as text, invalid sequences replaced; empty for a path without one.
std::string file_name_text(const std::filesystem::path& path);

// Names of the permanent deletion's staging entries.
bool is_deletion_staging_name(std::string_view name) noexcept;

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
