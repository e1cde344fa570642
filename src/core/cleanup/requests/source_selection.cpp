/*
 * Validates a request's source selections into per-rule key filters, matches source paths against
 * them, maps walked entries to their source, and checks that every selected source is still among
 * the current sources. All path comparison goes through source_selection_path_key.
 */
#include "core/cleanup/requests/source_selection.hpp"

#include "core/cleanup/requests/request_paths.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup {

std::string source_selection_path_key(const std::filesystem::path& path) { return platform::platform_path_key(path); }

Result<SourceSelectionMap, std::string> validate_source_selections(
    const std::set<std::string>& selected_rule_ids, const std::vector<SourceSelection>& selections) {
    auto fail = [](std::string_view message) { return Unexpected(std::string(message)); };
    if (selections.size() > kSourceSelectionLimit) return fail(kTooManySourceSelections);

    SourceSelectionMap map;
    std::uint64_t path_total = 0;
    for (const SourceSelection& selection : selections) {
        if (!selected_rule_ids.contains(selection.rule_id)) return fail(kSelectionOfUnselectedRule);
        if (selection.source_paths.empty()) return fail(kSelectionWithoutPaths);
        // Counted before the paths are looked at, so an oversized request costs no key work.
        path_total = util::saturating_add(path_total, static_cast<std::uint64_t>(selection.source_paths.size()));
        if (path_total > kSourcePathLimit) return fail(kTooManySourcePaths);

        SourceFilter filter;
        filter.exclude = selection.mode == SourceSelectionMode::Exclude;
        // Every path is checked for absoluteness before any key is computed, so a rejected request
        // does no key work.
        for (const std::string& text : selection.source_paths) {
            if (!is_absolute_request_path(text)) return fail(kSourcePathsNotUniqueAbsolute);
        }
        for (const std::string& text : selection.source_paths) {
            filter.keys.insert(source_selection_path_key(path_from_request_text(text)));
        }
        // Texts that share a key collapse in the set. On Windows C:\A and c:\a give one key, so
        // the set is smaller than the list and the request fails.
        if (filter.keys.size() < selection.source_paths.size()) return fail(kSourcePathsNotUniqueAbsolute);
        // emplace fails when an earlier selection already gave this rule a filter.
        if (!map.emplace(selection.rule_id, std::move(filter)).second) return fail(kDuplicateSourceSelections);
    }
    return map;
}

const SourceFilter* find_source_selection_for_rule(const SourceSelectionMap& selections, std::string_view rule_id) {
    const auto it = selections.find(rule_id);
    return it == selections.end() ? nullptr : &it->second;
}

bool source_filter_admits_path(const SourceFilter& filter, const std::filesystem::path& path) {
    const bool member = filter.keys.contains(source_selection_path_key(path));
    // In exclude mode a listed source is refused and every other source is admitted.
    return filter.exclude ? !member : member;
}

std::filesystem::path source_path_for_entry(const std::filesystem::path& root, const std::filesystem::path& entry) {
    const auto first = platform::platform_first_component_below(entry, root);
    // For root /r, the entry /r/a/b gives /r/a, while /r/a, /r itself and /x all give /r.
    if (!first || !first->more) return root;
    // operator/ adds a separator only when the root does not already end with one.
    return root / first->name;
}

Result<void, std::string> check_selected_rule_sources(const SourceFilter& filter,
                                                      const std::vector<std::filesystem::path>& current_sources) {
    // The identity projection: each current source is already a path.
    return check_selected_sources(filter, current_sources,
                                  [](const std::filesystem::path& p) -> const std::filesystem::path& { return p; });
}

}  // namespace sorrelbay::core::cleanup
