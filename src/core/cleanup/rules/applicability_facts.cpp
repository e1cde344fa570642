/*
 * Turns names, identifiers and process snapshots into the normalised keys that applicability
 * lookups compare against. Each text is trimmed and lower-cased by normalize_catalog_text before
 * it is stored or searched. index_running_processes uses that form to build name keys and
 * image-path keys for the process index.
 */
#include "core/cleanup/rules/applicability_facts.hpp"

#include <algorithm>

#include "core/util/path_text.hpp"
#include "core/util/text_rules.hpp"
#include "core/util/unicode_lower.hpp"

namespace sorrelbay::core::cleanup::rules {

std::string normalize_catalog_text(std::string_view text) {
    return util::unicode_full_lowercase(util::trim_white_space(text));
}

ApplicationCatalog empty_application_catalog() { return ApplicationCatalog{}; }

bool catalog_contains_any_identifier(const ApplicationCatalog& catalog, std::span<const std::string> identifiers) {
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& identifier) {
        return catalog.identifiers.contains(normalize_catalog_text(identifier));
    });
}

// Only the last path component is kept. For example "C:\Apps\Tool.EXE" gives "tool.exe" and then
// "tool". Both suffix checks test the first key, so suffixes are not stripped in a chain:
// "x.exe.app" gives "x.exe.app" and "x.exe" only.
std::vector<std::string> executable_name_keys(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    const std::size_t slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    std::vector<std::string> keys{normalize_catalog_text(last)};
    auto add_without = [&](std::string_view suffix) {
        const std::string& base = keys.front();
        if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::string key = base.substr(0, base.size() - suffix.size());
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
        }
    };
    add_without(".app");
    add_without(".exe");
    return keys;
}

RunningProcessIndex index_running_processes(std::span<const RunningProcessFacts> processes) {
    RunningProcessIndex index;
    for (const auto& process : processes) {
        // The count grows once per process, whatever its name or image path.
        for (auto& key : executable_name_keys(process.name)) index.name_keys.insert(std::move(key));
        if (process.image_path) {
            // The image path is turned into text lossily and then normalised, so it matches only a
            // lookup normalised the same way.
            index.image_path_keys.insert(normalize_catalog_text(util::path_text_lossy(*process.image_path)));
        }
        ++index.process_count;
    }
    return index;
}

}  // namespace sorrelbay::core::cleanup::rules
