/*
 * Decides from the scan plan alone whether a rule owns a walked entry, which source below the rule
 * root that entry counts toward, and whether an already-empty directory may be removed. Ownership
 * is resolved in one of two ways. The first uses an OwnershipBelow settled for the whole root and
 * judges the entry by name, depth and facts. The second uses the first root task containing the
 * entry's full path. entry_owned_by_rule and preflight_entry_owned share owned_source, which
 * yields a source only when the rule owns the entry. The preflight notes each such source in
 * PreflightSources before any selection filters it.
 */
#include "core/cleanup/requests/rule_entry_ownership.hpp"

#include <algorithm>
#include <chrono>

#include "core/cleanup/rules/path_ownership.hpp"
#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Resolves the owner inside the first root task that contains the entry, so an entry under no task
// root has no owner.
const rules::RuleActivation* owning_activation(const rules::ScanPlan& plan, const std::filesystem::path& entry,
                                               const platform::EntryFacts& facts) {
    const rules::RootTask* task = first_root_task_containing(plan, entry);
    if (task == nullptr) return nullptr;
    return rules::resolve_entry_owner_in_task(*task, entry, matcher_facts_of(facts), plan.rules);
}

// The rule owns the entry, and the entry's source below `root`, when the rule does.
std::optional<std::filesystem::path> owned_source(const rules::ScanPlan& plan, std::uint64_t rule_index,
                                                  const std::filesystem::path& root,
                                                  const rules::OwnershipBelow* below, const WalkedEntry& entry,
                                                  const platform::EntryFacts& facts) {
    if (below != nullptr) {
        const auto* owner = rules::resolve_entry_owner_below(*below, entry.place(), matcher_facts_of(facts), plan.rules);
        if (owner == nullptr || owner->activation->rule_index != rule_index) return std::nullopt;
        // A direct child of the root counts toward the root itself. A deeper entry whose top-level
        // name is known gives root / top name without building its full path.
        if (entry.depth == 1u) return root;
        if (entry.top_name != nullptr) return root / *entry.top_name;
    } else {
        const rules::RuleActivation* owner = owning_activation(plan, entry.path.get(), facts);
        if (owner == nullptr || owner->rule_index != rule_index) return std::nullopt;
    }
    // Reached when there is no ownership below, or when the top name is unknown. This builds the
    // entry's full path through the lazy path.
    return source_path_for_entry(root, entry.path.get());
}

}  // namespace

rules::EntryFacts matcher_facts_of(const platform::EntryFacts& facts) {
    // The latest time the clock can hold (in the 23rd century); later file times are held back
    // to it rather than wrapped into the past.
    constexpr auto kLatestModifiedMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count());
    rules::EntryFacts out;
    out.attributes = facts.attributes;
    out.reparse_tag = facts.reparse_tag;
    out.size = facts.size;
    if (facts.modified_unix_ms) {
        const auto ms = std::chrono::milliseconds(std::min(*facts.modified_unix_ms, kLatestModifiedMs));
        out.last_write = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(ms));
    } else {
        out.last_write = std::chrono::system_clock::now();
    }
    return out;
}

const rules::RootTask* first_root_task_containing(const rules::ScanPlan& plan, const std::filesystem::path& path) {
    // With path keys, the path's key is computed once and tested against each task's precomputed
    // root key. Otherwise each root is compared by the platform's path test. Either way, plan
    // order decides between nested roots.
    if (plan.path_keys) {
        const std::string key = plan.path_keys->key(path);
        for (const auto& task : plan.root_tasks) {
            if (plan.path_keys->key_is_within(key, task.root_key)) return &task;
        }
        return nullptr;
    }
    for (const auto& task : plan.root_tasks) {
        if (platform::platform_path_is_within(path, task.root)) return &task;
    }
    return nullptr;
}

std::optional<rules::OwnershipBelow> ownership_below_root(const rules::ScanPlan& plan,
                                                          const std::filesystem::path& root) {
    const rules::RootTask* task = first_root_task_containing(plan, root);
    // Without path keys the other roots cannot be compared by key, so nothing is settled for the
    // whole root.
    if (task == nullptr || plan.path_keys == nullptr) return std::nullopt;
    // Another task below the root (another file system mounted there) may come first for what
    // lies in it.
    const std::string key = plan.path_keys->key(root);
    // For root /a, a task rooted at /a/m makes this return none. The task found above is skipped
    // here so that it does not rule itself out.
    for (const auto& other : plan.root_tasks) {
        if (&other != task && plan.path_keys->key_is_within(other.root_key, key)) return std::nullopt;
    }
    return rules::ownership_below(*task, root, plan.rules);
}

bool entry_owned_by_rule(const rules::ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& root,
                         const rules::OwnershipBelow* below, const SourceFilter* selection, const WalkedEntry& entry,
                         const platform::EntryFacts& facts) {
    // Without a selection only the owner matters, so no source path is computed.
    if (selection == nullptr) {
        if (below != nullptr) {
            const auto* owner =
                rules::resolve_entry_owner_below(*below, entry.place(), matcher_facts_of(facts), plan.rules);
            return owner != nullptr && owner->activation->rule_index == rule_index;
        }
        const rules::RuleActivation* owner = owning_activation(plan, entry.path.get(), facts);
        return owner != nullptr && owner->rule_index == rule_index;
    }
    const auto source = owned_source(plan, rule_index, root, below, entry, facts);
    return source && source_filter_admits_path(*selection, *source);
}

bool preflight_entry_owned(const rules::ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& root,
                           const rules::OwnershipBelow* below, PreflightSources& seen, const SourceFilter* selection,
                           const WalkedEntry& entry, const platform::EntryFacts& facts) {
    auto source = owned_source(plan, rule_index, root, below, entry, facts);
    if (!source) return false;
    // Sources are deduplicated by comparison key and keep the first spelling found. On Windows,
    // two spellings that differ only in case are noted once.
    if (seen.keys.insert(source_selection_path_key(*source)).second) seen.paths.push_back(*source);
    if (selection == nullptr) return true;
    return source_filter_admits_path(*selection, *source);
}

bool empty_directory_removable(const rules::CompiledCleanupRule& rule, const rules::ScanPlan& plan,
                               std::uint64_t rule_index, const SourceFilter* selection,
                               const RecordedDirectories* recorded, const std::filesystem::path& directory,
                               const platform::EntryIdentity& identity) {
    // A rule with a selection never removes already-empty directories, and neither does one
    // without recorded directories.
    if (!rule.owns_directories || selection != nullptr || recorded == nullptr) return false;
    const auto found = recorded->find(::sorrelbay::util::path_text_lossy(directory));
    if (found == recorded->end()) return false;
    // A directory found at the recorded path text but with another volume or index is not the
    // directory the scan recorded, so it stays.
    if (found->second.volume_serial != identity.volume || found->second.file_index != identity.index) return false;
    return rules::rule_owns_directory_path(plan, rule_index, directory);
}

}  // namespace sorrelbay::core::cleanup
