#pragma once

// What the classification of uninstall commands reads of the machine: the system directory, the
// trusted Windows PowerShell and winget, the user's profile, file metadata, canonical paths and the
// environment. The windows build passes the system's (platform/windows/native_uninstall.hpp); the
// tests of both targets pass fakes, so every rule is checked on linux too.
//
// Paths are Windows path texts in UTF-8.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/windows_path_identity.hpp"
#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/entry_facts.hpp"
#include "platform/native_uninstall/native_uninstall_error.hpp"
#include "platform/native_uninstall/uninstall_command.hpp"

namespace sorrelbay::platform::native_uninstall {

struct UninstallProbes {
    std::function<Result<std::string, NativeUninstallError>()> system_directory;
    // The system directory's Windows PowerShell when it is a regular file.
    std::function<std::optional<std::string>()> windows_powershell;
    // winget is reached through its genuine App Execution Alias.
    std::function<bool()> trusted_winget_available;
    std::function<std::optional<std::string>()> profile_folder;
    // The entry itself; a link is reported, not followed.
    std::function<Result<EntryFacts, IoError>(std::string_view path)> entry_metadata;
    // The final path, every link followed.
    std::function<Result<std::string, IoError>(std::string_view path)> canonicalize;
    EnvironmentLookup environment;
    // Expands short names for path keys; may be empty.
    core::windows_paths::FinalPathResolver final_path;
};

// The metadata of a canonical path names a file: not a directory and not special. On windows a
// reparse point that is left after every link was followed is not a link (a deduplicated or
// cloud file) and counts as a file.
bool is_file_after_links(const EntryFacts& metadata) noexcept;

}  // namespace sorrelbay::platform::native_uninstall
