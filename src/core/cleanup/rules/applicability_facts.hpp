#pragma once

// What applicability reads of the machine besides the file system: the installed-application
// catalog and the running-process index. The inventory that fills them is not built yet; these are
// the minimal shapes applicability needs, and the inventory fills them when it lands.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core::cleanup::rules {

// Surrounding white space removed, then full Unicode lower case: the form of every text the
// catalog holds and of every text looked up in it.
std::string normalize_catalog_text(std::string_view text);

struct ApplicationCatalog {
    std::set<std::string> identifiers;                          // normalised
    std::map<std::string, std::vector<std::string>> versions;   // normalised identifier -> version texts
    std::set<std::string> executables;                          // normalised
    std::set<std::string> file_systems;                         // normalised
    std::set<std::string> capabilities;                         // normalised
    std::string system_version;
    bool captured = false;  // built from a captured inventory
    bool applications_complete = false;
    bool executables_complete = false;
    bool file_systems_complete = false;
    bool capabilities_complete = false;
    std::uint64_t application_count = 0;
};

// The catalog of no inventory: nothing captured, nothing complete.
ApplicationCatalog empty_application_catalog();

// True when any identifier, normalised, is installed.
bool catalog_contains_any_identifier(const ApplicationCatalog& catalog, std::span<const std::string> identifiers);

// A process or executable name, or a path to one: every "\" turned into "/", the last component
// trimmed and lower-cased; then that name without a trailing ".app"; then without a trailing ".exe".
// Keys are not repeated.
std::vector<std::string> executable_name_keys(std::string_view name);

struct RunningProcessIndex {
    std::set<std::string> image_path_keys;
    std::set<std::string> name_keys;
    std::uint64_t process_count = 0;
};

// One running process as a snapshot reports it.
struct RunningProcessFacts {
    std::string name;
    std::optional<std::filesystem::path> image_path;
};

RunningProcessIndex index_running_processes(std::span<const RunningProcessFacts> processes);

}  // namespace sorrelbay::core::cleanup::rules
