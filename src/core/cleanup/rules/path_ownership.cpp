/*
 * Answers ownership questions for a scan plan's root tasks: which activations are candidates for a
 * path, which one owns an entry or a directory, and whether a walk must descend. Candidates come
 * from walking the task's boundary tree from node 0, the task root, along the path's key
 * components relative to the root key. Winners are then picked by comparing PrecedenceKeys.
 * ownership_below computes a directory's candidate list once, so resolve_entry_owner_below and the
 * descent tests can judge entries by relative depth alone. A task's activations and
 * activation_keys are parallel vectors indexed together.
 */
#include "core/cleanup/rules/path_ownership.hpp"

#include <string>
#include <tuple>

#include "core/cleanup/rules/ownership_conflicts.hpp"
#include "core/cleanup/rules/plan_paths.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// Compared lexicographically through std::tie, so the custom flag dominates. A custom activation
// at depth 2 beats a catalog activation at depth 5, and depth only matters between activations of
// the same kind.
struct PrecedenceKey {
    bool custom = false;
    std::uint64_t depth = 0;
    std::uint8_t ownership = 0;
    std::uint16_t cost = 0;
    std::optional<std::string> custom_id;  // none sorts below every id

    friend bool operator<(const PrecedenceKey& a, const PrecedenceKey& b) {
        return std::tie(a.custom, a.depth, a.ownership, a.cost, a.custom_id) <
               std::tie(b.custom, b.depth, b.ownership, b.cost, b.custom_id);
    }
};

// activation.rule_index must be a valid index into rules. custom_id stays empty for catalog rules,
// so catalog ties never reach an id comparison that could break them.
PrecedenceKey precedence_of(const RuleActivation& activation, std::span<const CompiledCleanupRule> rules) {
    const CompiledCleanupRule& rule = rules[activation.rule_index];
    const bool custom = rule.category == CleanupRuleCategory::Custom;
    PrecedenceKey key{custom, activation.depth, ownership_class(rule.category), matcher_cost(rule.matcher), {}};
    if (custom) key.custom_id = rule.id;
    return key;
}

// The pointer must point into task.activations. The resulting index addresses the parallel
// task.activation_keys.
std::size_t activation_position(const RootTask& task, const RuleActivation* activation) {
    return static_cast<std::size_t>(activation - task.activations.data());
}

// The path is keyed once with the first task's rules and tested against each task's root in span
// order, so the earliest containing task is returned.
const RootTask* first_task_containing(std::span<const RootTask> tasks, const std::filesystem::path& path) {
    if (tasks.empty()) return nullptr;
    const std::string key = tasks.front().path_keys->key(path);
    for (const auto& task : tasks) {
        if (task.path_keys->key_is_within(key, task.root_key)) return &task;
    }
    return nullptr;
}

}  // namespace

std::vector<const RuleActivation*> collect_candidate_activations(const RootTask& task,
                                                                 const std::filesystem::path& path) {
    std::vector<const RuleActivation*> out;
    // A task without a boundary tree yields no candidates at all, not even the root's activations.
    if (task.boundary_nodes.empty()) return out;
    const PathKeyRules& keys = *task.path_keys;
    const auto components = relative_key_components(keys, path, keys.key(path), task.root_key);
    if (!components) return out;
    auto take = [&](const BoundaryNode& node) {
        for (const std::uint64_t index : node.activation_indices) {
            // Indices past the end of activations are skipped rather than reported.
            if (index < task.activations.size()) out.push_back(&task.activations[index]);
        }
    };
    // Take the root's activations, then follow one child per component, stopping at the first
    // component with no child. For root /r with boundaries /r/a and /r/a/b, path /r/a/c yields the
    // activations of /r and /r/a, and then stops at c.
    std::size_t node = 0;
    take(task.boundary_nodes[node]);
    for (const auto& component : *components) {
        const auto& children = task.boundary_nodes[node].children;
        const auto found = children.find(component);
        if (found == children.end()) break;
        node = found->second;
        take(task.boundary_nodes[node]);
    }
    return out;
}

const RuleActivation* highest_precedence_activation_for_path(const RootTask& task, const std::filesystem::path& path,
                                                             std::span<const CompiledCleanupRule> rules) {
    const RuleActivation* best = nullptr;
    PrecedenceKey best_key;
    for (const RuleActivation* candidate : collect_candidate_activations(task, path)) {
        PrecedenceKey key = precedence_of(*candidate, rules);
        // Replacing on "not less" means an equal key replaces the current best, so the last of
        // equal candidates wins.
        if (best == nullptr || !(key < best_key)) {  // the later one wins among equals
            best = candidate;
            best_key = std::move(key);
        }
    }
    return best;
}

const RuleActivation* resolve_entry_owner_in_task(const RootTask& task, const std::filesystem::path& path,
                                                  const EntryFacts& facts, std::span<const CompiledCleanupRule> rules) {
    // With one activation the tree is not walked, and that activation's matcher, given its
    // boundary, decides alone.
    if (task.activations.size() == 1) {
        const RuleActivation& only = task.activations.front();
        return matcher_accepts_entry(only.boundary, path, facts, rules[only.rule_index].matcher) ? &only : nullptr;
    }
    const RuleActivation* best = nullptr;
    PrecedenceKey best_key;
    for (const RuleActivation* candidate : collect_candidate_activations(task, path)) {
        if (!matcher_accepts_entry(candidate->boundary, path, facts, rules[candidate->rule_index].matcher)) continue;
        PrecedenceKey key = precedence_of(*candidate, rules);
        // Only a strictly greater key replaces, so ties keep the first accepting candidate.
        if (best == nullptr || best_key < key) {  // the earlier one stays among equals
            best = candidate;
            best_key = std::move(key);
        }
    }
    return best;
}

std::optional<OwnershipBelow> ownership_below(const RootTask& task, const std::filesystem::path& directory,
                                              std::span<const CompiledCleanupRule> rules) {
    if (task.boundary_nodes.empty() || task.path_keys == nullptr) return std::nullopt;
    const PathKeyRules& keys = *task.path_keys;
    const auto components = relative_key_components(keys, directory, keys.key(directory), task.root_key);
    if (!components) return std::nullopt;
    // Off the boundary tree, or at a boundary node without children: nothing further down.
    std::size_t node = 0;
    bool on_tree = true;
    for (const auto& component : *components) {
        const auto& children = task.boundary_nodes[node].children;
        const auto found = children.find(component);
        if (found == children.end()) {
            on_tree = false;
            break;
        }
        node = found->second;
    }
    // When the walk stopped early, the directory branches away from every deeper boundary, so the
    // node reached need not be a leaf.
    if (on_tree && !task.boundary_nodes[node].children.empty()) return std::nullopt;

    OwnershipBelow out;
    for (const RuleActivation* candidate : collect_candidate_activations(task, directory)) {
        // A bad rule index or a boundary that depth_below cannot relate to the directory discards
        // the whole answer rather than returning a partial list.
        if (candidate->rule_index >= rules.size()) return std::nullopt;
        const auto depth = depth_below(candidate->boundary, directory);
        if (!depth) return std::nullopt;
        out.candidates.push_back(
            {candidate, *depth, matcher_depth_limit(rules[candidate->rule_index].matcher)});
    }
    return out;
}

const OwnershipBelow::Candidate* resolve_entry_owner_below(const OwnershipBelow& ownership, const EntryPlace& place,
                                                           const EntryFacts& facts,
                                                           std::span<const CompiledCleanupRule> rules) {
    // An entry without a depth gets no owner.
    if (!place.depth) return nullptr;
    const OwnershipBelow::Candidate* best = nullptr;
    PrecedenceKey best_key;
    for (const auto& candidate : ownership.candidates) {
        // This turns the directory-relative depth into a boundary-relative depth, for example
        // directory_depth 2 plus place depth 1 gives 3.
        const EntryPlace below{place.name, candidate.directory_depth + *place.depth, place.path};
        const auto& matcher = rules[candidate.activation->rule_index].matcher;
        if (!matcher_accepts_place(candidate.activation->boundary, below, facts, matcher)) continue;
        // With a single candidate the first acceptance returns at once, and no precedence is
        // computed.
        if (ownership.candidates.size() == 1) return &candidate;
        PrecedenceKey key = precedence_of(*candidate.activation, rules);
        if (best == nullptr || best_key < key) {  // the earlier one stays among equals
            best = &candidate;
            best_key = std::move(key);
        }
    }
    return best;
}

bool descent_needed_below(const OwnershipBelow& ownership, std::uint64_t depth) noexcept {
    for (const auto& candidate : ownership.candidates) {
        // No limit always needs descent. Otherwise the depth below the boundary must stay under
        // the limit: with limit 3 and directory_depth 1, depth 1 gives 2 < 3 and descends, while
        // depth 2 gives 3 and does not.
        if (!candidate.depth_limit || candidate.directory_depth + depth < *candidate.depth_limit) return true;
    }
    return false;
}

bool descent_certain_below(const OwnershipBelow& ownership) noexcept {
    for (const auto& candidate : ownership.candidates) {
        // The depth plays no part, so one unlimited candidate decides for every level below.
        if (!candidate.depth_limit) return true;
    }
    return false;
}

std::optional<std::uint64_t> resolve_directory_owner_in_task(const RootTask& task, const std::filesystem::path& path,
                                                             std::span<const CompiledCleanupRule> rules) {
    const auto candidates = collect_candidate_activations(task, path);
    if (candidates.empty()) return std::nullopt;
    std::uint64_t deepest = 0;
    // The deepest depth is taken over all candidates, including rules that do not own directories.
    // A deeper non-owning boundary therefore leaves no owner, even when a shallower rule would own
    // the directory.
    for (const RuleActivation* candidate : candidates) deepest = std::max(deepest, candidate->depth);
    const RuleActivation* best = nullptr;
    PrecedenceKey best_key;
    for (const RuleActivation* candidate : candidates) {
        if (candidate->depth != deepest || !rules[candidate->rule_index].owns_directories) continue;
        PrecedenceKey key = precedence_of(*candidate, rules);
        if (best == nullptr || best_key < key) {
            best = candidate;
            best_key = std::move(key);
        }
    }
    if (best == nullptr) return std::nullopt;
    const PathKeyRules& keys = *task.path_keys;
    // A rule's root is never owned as a directory.
    if (keys.key(path) == task.activation_keys[activation_position(task, best)]) return std::nullopt;
    return best->rule_index;
}

bool root_task_needs_descent(const RootTask& task, const std::filesystem::path& directory,
                             std::span<const CompiledCleanupRule> rules) {
    const PathKeyRules& keys = *task.path_keys;
    const std::string directory_key = keys.key(directory);
    for (std::size_t a = 0; a < task.activations.size(); ++a) {
        const RuleActivation& activation = task.activations[a];
        const std::string& boundary_key = task.activation_keys[a];
        // A boundary strictly below the directory forces descent so that the walk can reach that
        // root.
        if (boundary_key != directory_key && keys.key_is_within(boundary_key, directory_key)) return true;
        if (!keys.key_is_within(directory_key, boundary_key)) continue;
        const auto limit = matcher_depth_limit(rules[activation.rule_index].matcher);
        if (!limit) return true;
        // For example, with limit 2 and boundary /r/a, directory /r/a/x has 1 component below and
        // descends, while /r/a/x/y has 2 and does not. A failed split, such as a non-Unicode
        // Windows path, forces nothing for this activation.
        const auto below = relative_key_components(keys, directory, directory_key, boundary_key);
        if (below && below->size() < *limit) return true;
    }
    return false;
}

bool rule_owns_directory_path(const ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& path) {
    const RootTask* task = first_task_containing(plan.root_tasks, path);
    if (task == nullptr) return false;
    // Comparing an empty optional with rule_index yields false, so a directory with no owner is
    // owned by no rule.
    return resolve_directory_owner_in_task(*task, path, plan.rules) == rule_index;
}

bool rule_owns_root_without_nested_owner(std::span<const RootTask> root_tasks, std::uint64_t rule_index,
                                         const std::filesystem::path& path) {
    const RootTask* task = first_task_containing(root_tasks, path);
    if (task == nullptr) return false;
    const PathKeyRules& keys = *task->path_keys;
    const std::string key = keys.key(path);
    bool has_own_root = false;
    for (std::size_t a = 0; a < task->activations.size(); ++a) {
        // Any root of the rule that keys equal to the path counts, whichever position it holds in
        // the task.
        if (task->activations[a].rule_index == rule_index && task->activation_keys[a] == key) has_own_root = true;
    }
    if (!has_own_root) return false;
    for (std::size_t a = 0; a < task->activations.size(); ++a) {
        // key_is_within also holds for an equal key, so another rule rooted at the path itself
        // defeats ownership as well. The same rule's own deeper roots do not.
        if (task->activations[a].rule_index != rule_index && keys.key_is_within(task->activation_keys[a], key)) {
            return false;
        }
    }
    return true;
}

}  // namespace sorrelbay::core::cleanup::rules
