#pragma once

// Finding named programs in the directories of the search path, each pinned by its file identity
// so that a later run can refuse a file that changed in between.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform {

inline constexpr std::string_view kDefaultExecutableExtensions = ".COM;.EXE;.BAT;.CMD";

// The windows form: split at ';', double-quoted stretches kept together with their quotes
// dropped, empty entries kept.
std::vector<std::filesystem::path> split_windows_search_path(const std::filesystem::path& value);

// The POSIX form: split at ':', empty entries kept.
std::vector<std::filesystem::path> split_posix_search_path(const std::filesystem::path& value);

// The files to try for one tool in one directory, in order. A name whose final component has an
// extension (a '.' that is not its first character) has one candidate; otherwise, when
// `extensions` is given (PATHEXT, or the default above when the variable is absent), one per
// non-empty piece, appended unchanged; without `extensions` (POSIX) the name itself.
std::vector<std::filesystem::path> developer_tool_candidates(const std::filesystem::path& directory,
                                                            std::string_view name,
                                                            const std::optional<std::string>& extensions);

// What one search reads of the machine, so that tests can stand in for the environment.
struct DeveloperToolSearch {
    bool path_present = false;                       // PATH is set
    std::vector<std::filesystem::path> directories;  // its entries, in order
    // PATHEXT with its default applied on windows; none on POSIX, where names are used as given.
    std::optional<std::string> extensions;
};

// The search path and extensions of the running process.
DeveloperToolSearch current_developer_tool_search();

// Looks every name up in every directory of the search path (directories outer, names inner). The
// first directory that holds an acceptable candidate wins; requests that differ only in ASCII case
// are one tool, which keeps the spelling of the request that found it. A candidate that exists but
// cannot be pinned is logged and makes the result incomplete unless a later directory makes up
// for it. With no PATH the result is empty and incomplete.
DeveloperToolInventory capture_developer_tools(std::span<const std::string> names);
DeveloperToolInventory capture_developer_tools(std::span<const std::string> names, const DeveloperToolSearch& search);

// The first Git found on the search path ("git.exe" on windows, "git" elsewhere), or none.
std::optional<PinnedExecutable> resolve_git_executable();

// The tools the inventory capture looks up, in order. Windows spells them with their extensions;
// the POSIX build asks for the same programs without them.
std::span<const std::string> inventory_developer_tool_names();

}  // namespace sorrelbay::platform
