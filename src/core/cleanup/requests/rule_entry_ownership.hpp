#pragma once

// Which entries below a rule root the scan plan gives to the rule, for deletion and for the
// preflight measure, and which empty directories the rule may remove. Pure reads of the plan.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/cleanup/requests/recorded_directories.hpp"
#include "core/cleanup/requests/walked_entry.hpp"
#include "core/cleanup/rules/compiled_matcher.hpp"
#include "core/cleanup/rules/path_ownership.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup {

// The matcher's view of an entry. A file without a modification time counts as modified now, so
// an age test never takes it for old.
rules::EntryFacts matcher_facts_of(const platform::EntryFacts& facts);

// The first root task (in plan order) whose root contains the path, or none.
const rules::RootTask* first_root_task_containing(const rules::ScanPlan& plan, const std::filesystem::path& path);

// Who may own what lies below a rule root, when the plan settles it for everything there: no
// boundary lies further down, and no other task's root lies at or below it. None otherwise.
std::optional<rules::OwnershipBelow> ownership_below_root(const rules::ScanPlan& plan,
                                                          const std::filesystem::path& root);

// The entry's owning activation in the first task containing it belongs to the rule, and the
// selection, when there is one, admits the entry's source below `root`. With `below` (the
// ownership below `root`) the entry is judged by its name, depth and facts without its path.
bool entry_owned_by_rule(const rules::ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& root,
                         const rules::OwnershipBelow* below, const SourceFilter* selection, const WalkedEntry& entry,
                         const platform::EntryFacts& facts);

// The source paths in which a preflight found files the rule owns, each once, in order of finding.
struct PreflightSources {
    std::set<std::string> keys;
    std::vector<std::filesystem::path> paths;
};

// As entry_owned_by_rule, and every owned entry's source path is noted before the selection is
// applied, so the sources hold every place the rule still owns files in.
bool preflight_entry_owned(const rules::ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& root,
                           const rules::OwnershipBelow* below, PreflightSources& seen, const SourceFilter* selection,
                           const WalkedEntry& entry, const platform::EntryFacts& facts);

// A directory that is already empty may go only when the rule owns directories, has no selection,
// the scan recorded the directory with this very identity, and the plan names the rule its owner.
bool empty_directory_removable(const rules::CompiledCleanupRule& rule, const rules::ScanPlan& plan,
                               std::uint64_t rule_index, const SourceFilter* selection,
                               const RecordedDirectories* recorded, const std::filesystem::path& directory,
                               const platform::EntryIdentity& identity);

}  // namespace sorrelbay::core::cleanup
