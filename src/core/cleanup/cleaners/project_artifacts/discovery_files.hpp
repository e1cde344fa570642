#pragma once

// What project discovery reads of the file system: the facts of one entry (never following a
// link), the names in one directory, and the link-free path guard. The real one reads the system;
// tests replace parts to produce entries the build machine cannot (cloud placeholders, offline
// files, junctions, unreadable entries).

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/shared/path_guard.hpp"
#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct RawDirectoryListing {
    // Entry names in enumeration order.
    std::vector<std::filesystem::path> names;
    // The entry the system could not return; the enumeration ends there.
    std::optional<platform::IoError> entry_error;
};

struct DiscoveryFileSystem {
    std::function<Result<platform::EntryFacts, platform::IoError>(const std::filesystem::path&)> entry_facts;
    // Fails when the directory cannot be opened for enumeration.
    std::function<Result<RawDirectoryListing, platform::IoError>(const std::filesystem::path&)> list_directory;
    PathGuardSource guard;
};

const DiscoveryFileSystem& system_discovery_file_system();

// Exactly the directory attribute among directory, reparse point, offline and both recall bits.
bool is_plain_directory(const platform::EntryFacts& facts) noexcept;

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
