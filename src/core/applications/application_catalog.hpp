#pragma once

// The core's read-only view of what is installed: applications with their identifiers, versions,
// executables and icons, the developer tools on the search path, the system drive's file system,
// capability texts and the system version. Built once from one platform inventory, then only read
// (and cloned).
//
// Every key of the identifier, tool, file-system and capability indexes, and every text looked up
// in them, is normalised: surrounding Unicode white space removed, then the full Unicode
// lower-case mapping. A lookup that finds nothing means "absent" only when `system_complete` and
// the list's own flag are both true; otherwise it means "unknown".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::core::applications {

using platform::DeveloperTool;
using platform::InstalledApplication;
using platform::PinnedExecutable;
using platform::PlatformApplicationInventory;

struct RunningProcessIndex;

std::string normalize_catalog_text(std::string_view text);

struct ApplicationInventory {
    std::vector<InstalledApplication> applications;
    // Normalised identifier -> the distinct version texts carrying it, in first-seen order.
    std::unordered_map<std::string, std::vector<std::string>> versions_by_identifier;
    std::unordered_set<std::string> identifiers;
    bool applications_complete = false;
    std::unordered_set<std::string> tool_names;
    std::unordered_map<std::string, PinnedExecutable> tools;
    bool tools_complete = false;
    // The names the tool search looked for; it knows nothing about any other name.
    std::unordered_set<std::string> tool_names_searched;
    std::unordered_set<std::string> file_systems;
    bool file_systems_complete = false;
    std::unordered_set<std::string> capabilities;
    bool capabilities_complete = false;
    std::string system_version;
    std::uint64_t application_count = 0;
    // Built from a fresh capture, or from a reuse whose revision matched.
    bool system_complete = false;
};

ApplicationInventory build_application_catalog(PlatformApplicationInventory inventory, bool system_complete);

// The catalog of no inventory: nothing known, nothing complete.
ApplicationInventory empty_application_catalog();

// The executable of the first candidate name, in list order, that names a found tool.
std::optional<PinnedExecutable> find_tool_executable(const ApplicationInventory& catalog,
                                                     std::span<const std::string_view> candidates);

// The capture was whole and its tool search complete: a tool the search looked for and did not
// list is absent.
bool catalog_tool_list_complete(const ApplicationInventory& catalog) noexcept;

// A miss of every named tool means "absent" only when the tool list is complete and every name
// one the search looked for; a name it never looked for stays unknown.
bool catalog_vouches_tools_absent(const ApplicationInventory& catalog, std::span<const std::string> names);

bool catalog_contains_any_identifier(const ApplicationInventory& catalog, std::span<const std::string> identifiers);

// The keys of a path or process name: its last component (after "/" or "\") normalised, then that
// key without a trailing ".app" or ".exe". "C:\Program Files\App\Tool.EXE" gives "tool.exe", "tool".
std::vector<std::string> executable_name_keys(std::string_view text);

// The icon of the one application that best matches; none when nothing matches, or when equally
// good matches disagree on the icon. Applications without an icon never match.
std::optional<std::filesystem::path> find_application_by_executable_name(
    std::span<const InstalledApplication> applications, std::string_view process_name);

std::optional<std::filesystem::path> find_application_by_path(std::span<const InstalledApplication> applications,
                                                              std::string_view process_name,
                                                              const RunningProcessIndex& processes);

std::optional<std::filesystem::path> find_application_by_identifier(
    std::span<const InstalledApplication> applications, std::span<const std::string> identifiers);

// The icon of the application behind a running process: by its running image path (only with a
// process index), then by its executable name, then by the identifiers; the first answer wins.
std::optional<std::filesystem::path> find_application_icon(const ApplicationInventory& catalog,
                                                           std::string_view process_name,
                                                           std::span<const std::string> identifiers,
                                                           const RunningProcessIndex* processes);

}  // namespace sorrelbay::core::applications
