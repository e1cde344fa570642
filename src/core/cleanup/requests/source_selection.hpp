#pragma once

// Source selections of a cleanup request: a selected rule narrowed to some of the sources a scan
// reported for it (include), or kept away from them (exclude). A source is a rule root or a
// top-level folder inside one. Paths are compared by the platform's comparison keys (case-folded
// on windows, byte-exact on linux).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::size_t kSourceSelectionLimit = 256;
inline constexpr std::uint64_t kSourcePathLimit = 4096;

inline constexpr std::string_view kTooManySourceSelections = "the cleanup request contains too many source selections";
inline constexpr std::string_view kSelectionOfUnselectedRule =
    "a cleanup source selection references an unselected rule";
inline constexpr std::string_view kSelectionWithoutPaths = "a cleanup source selection must contain at least one path";
inline constexpr std::string_view kTooManySourcePaths = "the cleanup request contains too many source paths";
inline constexpr std::string_view kSourcePathsNotUniqueAbsolute = "cleanup source paths must be unique absolute paths";
inline constexpr std::string_view kDuplicateSourceSelections = "the cleanup request contains duplicate source selections";
inline constexpr std::string_view kSelectedSourceUnavailable = "a selected cleanup source is no longer available";

enum class SourceSelectionMode : std::uint8_t { Include, Exclude };

// One entry of a request. The path texts are used as given (not trimmed).
struct SourceSelection {
    std::string rule_id;
    std::vector<std::string> source_paths;
    SourceSelectionMode mode = SourceSelectionMode::Include;
};

// The validated form of a selection: the comparison keys of its paths, not the paths.
struct SourceFilter {
    std::set<std::string> keys;
    bool exclude = false;

    bool operator==(const SourceFilter&) const = default;
};

// Rule identifier to its filter; at most one per rule.
using SourceSelectionMap = std::map<std::string, SourceFilter, std::less<>>;

// Checks the request's selections against the selected rule identifiers (already free of
// duplicates); the first failure's message, and nothing of the map, on failure.
Result<SourceSelectionMap, std::string> validate_source_selections(const std::set<std::string>& selected_rule_ids,
                                                                   const std::vector<SourceSelection>& selections);

const SourceFilter* find_source_selection_for_rule(const SourceSelectionMap& selections, std::string_view rule_id);

// Exact key membership, no prefix matching: an entry inside a source is admitted only through its
// source path (source_path_for_entry).
bool source_filter_admits_path(const SourceFilter& filter, const std::filesystem::path& path);

// The source an entry belongs to: the root for the root itself, an entry directly inside it, or a
// path outside it; otherwise the root joined with the entry's first component below the root,
// spelled as in the entry.
std::filesystem::path source_path_for_entry(const std::filesystem::path& root, const std::filesystem::path& entry);

// Every source a filter names, in either mode, must still be among the current sources: else
// "a selected cleanup source is no longer available". The members of the family differ only in
// the record carrying each current source's path: `path_of` maps a record to its path.
template <typename Current, typename PathOf>
Result<void, std::string> check_selected_sources(const SourceFilter& filter, const std::vector<Current>& current,
                                                 PathOf path_of);

// The preflight of a declarative or custom rule: the source paths in which it found owned files.
Result<void, std::string> check_selected_rule_sources(const SourceFilter& filter,
                                                      const std::vector<std::filesystem::path>& current_sources);

// The specialised cleaners' members take their candidate records, each with a `path` member of
// type std::filesystem::path.
template <typename Candidate>
Result<void, std::string> check_selected_codex_session_sources(const SourceFilter& filter,
                                                               const std::vector<Candidate>& candidates) {
    return check_selected_sources(filter, candidates, [](const Candidate& c) -> const auto& { return c.path; });
}
template <typename Candidate>
Result<void, std::string> check_selected_ai_model_sources(const SourceFilter& filter,
                                                          const std::vector<Candidate>& candidates) {
    return check_selected_sources(filter, candidates, [](const Candidate& c) -> const auto& { return c.path; });
}
template <typename Candidate>
Result<void, std::string> check_selected_project_artifact_sources(const SourceFilter& filter,
                                                                  const std::vector<Candidate>& candidates) {
    return check_selected_sources(filter, candidates, [](const Candidate& c) -> const auto& { return c.path; });
}
template <typename Candidate>
Result<void, std::string> check_selected_dropbox_cache_sources(const SourceFilter& filter,
                                                               const std::vector<Candidate>& candidates) {
    return check_selected_sources(filter, candidates, [](const Candidate& c) -> const auto& { return c.path; });
}
template <typename Candidate>
Result<void, std::string> check_selected_rust_toolchain_sources(const SourceFilter& filter,
                                                                const std::vector<Candidate>& candidates) {
    return check_selected_sources(filter, candidates, [](const Candidate& c) -> const auto& { return c.path; });
}

// ---- template definitions ----

std::string source_selection_path_key(const std::filesystem::path& path);

template <typename Current, typename PathOf>
Result<void, std::string> check_selected_sources(const SourceFilter& filter, const std::vector<Current>& current,
                                                 PathOf path_of) {
    std::set<std::string, std::less<>> present;
    for (const Current& item : current) present.insert(source_selection_path_key(path_of(item)));
    for (const std::string& key : filter.keys) {
        if (!present.contains(key)) return Unexpected(std::string(kSelectedSourceUnavailable));
    }
    return {};
}

}  // namespace sorrelbay::core::cleanup
