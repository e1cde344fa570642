/*
 * Builds the normalised catalog of installed software from one platform inventory and answers
 * lookups against it. Every key goes through normalize_catalog_text, both when building and when
 * looking up, so case and surrounding white space never decide a match. The completeness checks
 * decide whether a miss means absent or unknown.
 */
#include "core/applications/application_catalog.hpp"

#include <algorithm>

#include "base/text_rules.hpp"
#include "base/unicode_lower.hpp"

namespace sorrelbay::core::applications {

std::string normalize_catalog_text(std::string_view text) {
    return util::unicode_full_lowercase(util::trim_white_space(text));
}

ApplicationInventory build_application_catalog(PlatformApplicationInventory inventory, bool system_complete) {
    ApplicationInventory catalog;
    for (const auto& application : inventory.applications) {
        // Indexes one identifier or name: the key always enters identifiers, and the application's
        // version, when it has one, joins that key's versions at most once.
        auto index = [&](std::string_view identifier) {
            std::string key = normalize_catalog_text(identifier);
            if (application.version) {
                auto& versions = catalog.versions_by_identifier[key];
                if (std::find(versions.begin(), versions.end(), *application.version) == versions.end()) {
                    versions.push_back(*application.version);
                }
            }
            catalog.identifiers.insert(std::move(key));
        };
        for (const auto& identifier : application.identifiers) index(identifier);
        // The display name is indexed alongside the identifiers, so a lookup by name also hits.
        index(application.name);
    }
    for (auto& tool : inventory.tools) {
        std::string key = normalize_catalog_text(tool.name);
        catalog.tool_names.insert(key);
        // Tools whose names normalise alike collapse into one entry, and the later executable
        // replaces the earlier one.
        catalog.tools.insert_or_assign(std::move(key), std::move(tool.executable));
    }
    for (const auto& name : inventory.tool_names_searched) catalog.tool_names_searched.insert(normalize_catalog_text(name));
    for (const auto& name : inventory.file_systems) catalog.file_systems.insert(normalize_catalog_text(name));
    for (const auto& text : inventory.capabilities) catalog.capabilities.insert(normalize_catalog_text(text));
    // The count is taken before the applications are moved out of the inventory.
    catalog.application_count = inventory.applications.size();
    catalog.applications = std::move(inventory.applications);
    catalog.system_version = std::move(inventory.system_version);
    catalog.applications_complete = inventory.applications_complete;
    catalog.tools_complete = inventory.tools_complete;
    catalog.file_systems_complete = inventory.file_systems_complete;
    catalog.capabilities_complete = inventory.capabilities_complete;
    catalog.system_complete = system_complete;
    return catalog;
}

ApplicationInventory empty_application_catalog() {
    // system_complete is false here, so catalog_vouches_tools_absent never answers true for this
    // catalog.
    return build_application_catalog(PlatformApplicationInventory{}, false);
}

std::optional<PinnedExecutable> find_tool_executable(const ApplicationInventory& catalog,
                                                     std::span<const std::string_view> candidates) {
    // Candidates are tried in list order, and the first one found wins even if a later one is also
    // present.
    for (const std::string_view candidate : candidates) {
        if (const auto found = catalog.tools.find(normalize_catalog_text(candidate)); found != catalog.tools.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

bool catalog_tool_list_complete(const ApplicationInventory& catalog) noexcept {
    return catalog.system_complete && catalog.tools_complete;
}

bool catalog_vouches_tools_absent(const ApplicationInventory& catalog, std::span<const std::string> names) {
    if (!catalog_tool_list_complete(catalog)) return false;
    // With an empty names list this is true as soon as the tool list is complete.
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return catalog.tool_names_searched.contains(normalize_catalog_text(name));
    });
}

bool catalog_contains_any_identifier(const ApplicationInventory& catalog, std::span<const std::string> identifiers) {
    // An empty identifier list never matches.
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& identifier) {
        return catalog.identifiers.contains(normalize_catalog_text(identifier));
    });
}

std::vector<std::string> executable_name_keys(std::string_view text) {
    const std::size_t slash = text.find_last_of("/\\");
    // Both separators are accepted on every platform; a trailing separator leaves an empty last
    // component and so an empty key.
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    std::vector<std::string> keys{normalize_catalog_text(last)};
    const std::string& first = keys.front();
    // The suffix test runs on the normalised key, so ".EXE" is stripped too; at most one suffix is
    // removed.
    for (const std::string_view suffix : {std::string_view(".app"), std::string_view(".exe")}) {
        if (first.ends_with(suffix)) {
            keys.push_back(first.substr(0, first.size() - suffix.size()));
            break;
        }
    }
    return keys;
}

}  // namespace sorrelbay::core::applications
