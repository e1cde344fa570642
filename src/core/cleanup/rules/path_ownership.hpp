#pragma once

// Who owns what inside a scan plan, so that every entry is measured by at most one rule in a scan
// and deleted by at most one rule in an apply. Pure reads of an immutable plan: scan workers call
// these at once without locks.
//
// Precedence of activations, compared field by field, greater wins: custom rule, boundary depth,
// ownership class, matcher cost, then the custom rule's id (none for catalog rules, below any id).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/cleanup/rules/compiled_matcher.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/scan_plan.hpp"

namespace sorrelbay::core::cleanup::rules {

// The activations whose boundary is the path or one of its ancestors, shallowest boundary first,
// then in the task's activation order. None when the path lies outside the task root.
std::vector<const RuleActivation*> collect_candidate_activations(const RootTask& task,
                                                                 const std::filesystem::path& path);

// The candidate with the greatest precedence (the later one among equals), matchers not asked: the
// rule charged for an entry the scan will not look into.
const RuleActivation* highest_precedence_activation_for_path(const RootTask& task, const std::filesystem::path& path,
                                                             std::span<const CompiledCleanupRule> rules);

// The accepting candidate with the greatest precedence (the earlier one among equals), or none.
// A task with a single activation asks only that activation's matcher.
const RuleActivation* resolve_entry_owner_in_task(const RootTask& task, const std::filesystem::path& path,
                                                  const EntryFacts& facts, std::span<const CompiledCleanupRule> rules);

// The rules that may own what lies below a directory under which no boundary lies: every entry
// there has the same candidates, so it is judged by its name, its depth and its facts alone and
// no path is built for it. A walk works this out once and hands it down.
struct OwnershipBelow {
    struct Candidate {
        const RuleActivation* activation = nullptr;
        std::uint64_t directory_depth = 0;  // components from the boundary down to the directory
        std::optional<std::uint64_t> depth_limit;
    };
    std::vector<Candidate> candidates;  // shallowest boundary first, then in the task's activation order
};

// None when a boundary lies below the directory, or the directory lies outside the task root.
std::optional<OwnershipBelow> ownership_below(const RootTask& task, const std::filesystem::path& directory,
                                              std::span<const CompiledCleanupRule> rules);

// As resolve_entry_owner_in_task for an entry `place.depth` components below the directory the
// ownership was worked out for (`place.depth` is relative to that directory).
const OwnershipBelow::Candidate* resolve_entry_owner_below(const OwnershipBelow& ownership, const EntryPlace& place,
                                                           const EntryFacts& facts,
                                                           std::span<const CompiledCleanupRule> rules);

// As root_task_needs_descent for a directory `depth` components below the ownership's directory.
bool descent_needed_below(const OwnershipBelow& ownership, std::uint64_t depth) noexcept;

// True when every directory below needs a descent: a candidate has no depth limit.
bool descent_certain_below(const OwnershipBelow& ownership) noexcept;

// Only rules that own directories, only at the deepest candidate boundary, never the boundary itself.
std::optional<std::uint64_t> resolve_directory_owner_in_task(const RootTask& task, const std::filesystem::path& path,
                                                             std::span<const CompiledCleanupRule> rules);

// Whether the scan must read the directory: a root lies further down, or some rule's matcher can
// still accept entries below it.
bool root_task_needs_descent(const RootTask& task, const std::filesystem::path& directory,
                             std::span<const CompiledCleanupRule> rules);

// The first task (in plan order) whose root contains the path decides.
bool rule_owns_directory_path(const ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& path);

// The rule has a root at the path and no other rule has a root at or below it in that task.
bool rule_owns_root_without_nested_owner(std::span<const RootTask> root_tasks, std::uint64_t rule_index,
                                         const std::filesystem::path& path);

}  // namespace sorrelbay::core::cleanup::rules
