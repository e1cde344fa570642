/*
 * Turns one run's compiled rules and their applicability flags into a scan plan. compile_scan_plan
 * sets aside rules that do not apply or have no roots, makes one candidate per remaining root, and
 * orders the candidates outermost first. It checks ownership conflicts on that order, then files
 * each candidate into the first task on its volume whose root contains it, opening a task when
 * none does; index_task_boundaries places it in that task's boundary tree. schedule_tasks then
 * interleaves the tasks, and compute_plan_id runs last because it reads both the moved-in rules
 * and the final task order. One PathKeyRules copy, shared by the plan and every task, decides all
 * path comparisons.
 */
#include "core/cleanup/rules/scan_plan.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/cleanup/rules/ownership_conflicts.hpp"
#include "core/cleanup/rules/plan_paths.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// Log target under which the compiled-plan event is written.
constexpr std::string_view kScanTarget = "sorrelbay_core::cleanup::scan";

// A rule root waiting for its task. The root's comparison key is computed once here, so the sort,
// the containment tests and a new task's root key all reuse it.
struct Candidate {
    RuleActivation activation;
    std::string key;
};

// Feeds the comparison key rather than the path as written, so two spellings the key rules treat
// as one path give the same plan id.
void hash_path_key(util::DomainDigest& digest, const PathKeyRules& keys, const std::filesystem::path& path) {
    digest.text(keys.key(path));
}

// Fingerprints everything that decides the walk: each rule in index order, then each task in
// scheduling order with its volume, root and activations. Task order is part of the id, so
// changing schedule_tasks changes every plan id even for the same rules.
std::string compute_plan_id(const ScanPlan& plan, const ScanPlanContext& context) {
    util::DomainDigest digest;
    digest.text(kScanPlanDomain);
    // A per-rule bitmap of completed_without_io, so the loop below can ask in constant time. The
    // indices come from the rule loop of compile_scan_plan and are all below rules.size().
    std::vector<bool> without_io(plan.rules.size(), false);
    for (const std::uint64_t index : plan.completed_without_io) without_io[index] = true;
    for (std::size_t r = 0; r < plan.rules.size(); ++r) {
        const CompiledCleanupRule& rule = plan.rules[r];
        digest.text("compiled-rule");
        digest.text(rule.id);
        digest.u32_le(rule.rule_version);
        // The platform comes from the context and is written into every rule's record, so the same
        // rules planned for another platform get another id.
        digest.text(source_platform_text(context.platform));
        digest.text(cleanup_rule_category_name(rule.category));
        digest.text(cleanup_execution_kind_name(rule.execution_kind));
        digest.flag(rule.requires_app_close);
        digest.flag(rule.owns_directories);
        hash_compiled_matcher(digest, rule.matcher);
        // The root count precedes the roots, so the end of one rule's roots and the start of the
        // next record cannot be confused.
        digest.u64_le(rule.roots.size());
        for (const auto& root : rule.roots) hash_path_key(digest, context.path_keys, root);
        digest.text(without_io[r] ? "completed-without-io" : "requires-io");
    }
    for (const RootTask& task : plan.root_tasks) {
        digest.text("root-task");
        digest.text(task.volume_key);
        digest.text(task.root_key);
        for (std::size_t a = 0; a < task.activations.size(); ++a) {
            digest.text("rule-activation");
            // Activations are named by rule id and boundary key, not by rule index.
            digest.text(plan.rules[task.activations[a].rule_index].id);
            digest.text(task.activation_keys[a]);
        }
    }
    return digest.finish_hex();
}

// Tasks interleaved by group (the smallest rule index among a task's activations): each pass takes
// the next task of every group, groups in key order, each group sorted by root key.
std::vector<RootTask> schedule_tasks(std::vector<RootTask> tasks) {
    // Group key: the smallest rule index among the task's activations. Every task has at least one
    // activation, since compile_scan_plan indexes a candidate into each task it opens.
    std::map<std::uint64_t, std::vector<std::size_t>> groups;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        std::uint64_t key = tasks[t].activations.front().rule_index;
        for (const auto& activation : tasks[t].activations) key = std::min(key, activation.rule_index);
        groups[key].push_back(t);
    }
    // largest is the member count of the biggest group, which is also the number of passes.
    std::size_t largest = 0;
    for (auto& [key, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t a, std::size_t b) { return tasks[a].root_key < tasks[b].root_key; });
        largest = std::max(largest, members.size());
    }
    std::vector<RootTask> ordered;
    ordered.reserve(tasks.size());
    // Example: groups 0 -> [A, B, C] and 2 -> [D], already sorted by root key, give A, D, B, C.
    // The first pass takes one task from each group; later passes take only from groups that still
    // have one.
    for (std::size_t pass = 0; pass < largest; ++pass) {
        for (const auto& [key, members] : groups) {
            // Each task is moved out exactly once, since every task index sits in one group at one
            // pass position.
            if (pass < members.size()) ordered.push_back(std::move(tasks[members[pass]]));
        }
    }
    return ordered;
}

}  // namespace

// Path identity of the build target plus kRunningPlatform, used by the overload that takes no
// context.
ScanPlanContext running_scan_plan_context() { return {platform_path_key_rules(), kRunningPlatform}; }

// Feeds the kind name first, then only the parameters that kind uses, with value lists and child
// lists prefixed by their length; recursion follows the matcher's nesting. Only the first child of
// a Not is hashed, and a Not with no child feeds only its kind name.
void hash_compiled_matcher(util::DomainDigest& digest, const CompiledMatcher& matcher) {
    digest.text(compiled_matcher_kind_name(matcher.kind));
    switch (matcher.kind) {
        case CompiledMatcherKind::All:
        case CompiledMatcherKind::FileOnly: return;
        case CompiledMatcherKind::NameEquals:
        case CompiledMatcherKind::NameGlob:
        case CompiledMatcherKind::ExtensionIn:
        case CompiledMatcherKind::PathSegmentIn:
            digest.u64_le(matcher.values.size());
            for (const auto& value : matcher.values) digest.text(value);
            return;
        case CompiledMatcherKind::OlderThanDays:
        case CompiledMatcherKind::NewerThanDays:
        case CompiledMatcherKind::LargerThanBytes:
        case CompiledMatcherKind::SmallerThanBytes:
        case CompiledMatcherKind::MaxDepth: digest.u64_le(matcher.number); return;
        case CompiledMatcherKind::AllOf:
        case CompiledMatcherKind::AnyOf:
            digest.u64_le(matcher.items.size());
            for (const auto& item : matcher.items) hash_compiled_matcher(digest, item);
            return;
        case CompiledMatcherKind::Not:
            if (!matcher.items.empty()) hash_compiled_matcher(digest, matcher.items.front());
            return;
    }
}

// Compares keys, not paths: a volume counts when the path's key lies within the volume's key, and
// depth is counted on the volume key. Example: with volumes "/" and "/home" and path
// "/home/u/.cache", both contain the path and the deeper "/home" wins. With no volumes, or none
// containing the path, the path's top ancestor is used.
std::filesystem::path deepest_containing_volume(std::span<const std::filesystem::path> volumes,
                                                const std::filesystem::path& path, const PathKeyRules& path_keys) {
    const std::string key = path_keys.key(path);
    const std::filesystem::path* best = nullptr;
    std::size_t best_depth = 0;
    for (const auto& volume : volumes) {
        const std::string volume_key = path_keys.key(volume);
        if (!path_keys.key_is_within(key, volume_key)) continue;
        const std::size_t depth = path_key_depth(path_keys.style, volume_key);
        if (best == nullptr || depth >= best_depth) {
            best = &volume;
            best_depth = depth;
        }
    }
    if (best != nullptr) return *best;
    return path_top_ancestor(path_keys.style, path);
}

// Walks the task's boundary tree one relative component at a time from node 0, creating missing
// nodes, and records the activation at the node it ends on. A boundary equal to the root has no
// components and lands on node 0. Needs task.path_keys set. activation_indices, activations and
// activation_keys stay parallel, so index i names the same activation in all three.
Result<void, std::string> index_task_boundaries(RootTask& task, RuleActivation activation) {
    const PathKeyRules& keys = *task.path_keys;
    std::string key = keys.key(activation.boundary);
    const auto components = relative_key_components(keys, activation.boundary, key, task.root_key);
    // Fails when the boundary's key is not inside the task's root key; the task keeps what it had.
    if (!components) return Unexpected(std::string(kScanPlanBoundaryOutsideRoot));
    // A task built elsewhere may arrive without its root node; the tasks that compile_scan_plan
    // builds already have one.
    if (task.boundary_nodes.empty()) task.boundary_nodes.emplace_back();
    std::size_t node = 0;
    for (const auto& component : *components) {
        // Nodes are reached by position and never by a held reference, because emplace_back below
        // can reallocate boundary_nodes.
        const auto found = task.boundary_nodes[node].children.find(component);
        if (found != task.boundary_nodes[node].children.end()) {
            node = found->second;
            continue;
        }
        // The child's position is read before it is appended, so it equals the new node's index.
        const std::size_t child = task.boundary_nodes.size();
        task.boundary_nodes.emplace_back();
        task.boundary_nodes[node].children.emplace(component, child);
        node = child;
    }
    // activations.size() before the push is the position the activation is about to take.
    task.boundary_nodes[node].activation_indices.push_back(task.activations.size());
    task.activations.push_back(std::move(activation));
    task.activation_keys.push_back(std::move(key));
    return {};
}

// Plans with the running platform's path identity and platform name.
Result<ScanPlan, std::string> compile_scan_plan(std::vector<CompiledCleanupRule> rules, const std::vector<bool>& applies,
                                                std::span<const std::filesystem::path> volumes) {
    return compile_scan_plan(std::move(rules), applies, volumes, running_scan_plan_context());
}

Result<ScanPlan, std::string> compile_scan_plan(std::vector<CompiledCleanupRule> rules, const std::vector<bool>& applies,
                                                std::span<const std::filesystem::path> volumes,
                                                const ScanPlanContext& context) {
    // Each rule needs exactly one applicability flag; this is checked before any other work.
    if (rules.size() != applies.size()) return Unexpected(std::string(kScanPlanRuleCountMismatch));
    ScanPlan plan;
    // Every task shares this copy, so the plan keeps its path rules after the caller's context is
    // gone.
    plan.path_keys = std::make_shared<const PathKeyRules>(context.path_keys);
    const PathKeyRules& keys = *plan.path_keys;

    std::vector<Candidate> candidates;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        // Rules skipped here get no activation. They are listed in ascending index order, since r
        // only grows.
        if (!applies[r] || rules[r].roots.empty()) {
            plan.completed_without_io.push_back(r);
            continue;
        }
        // Each root is its own candidate, so one rule can place activations in several tasks.
        for (const auto& root : rules[r].roots) {
            std::string key = keys.key(root);
            const std::uint64_t depth = path_key_depth(keys.style, key);
            candidates.push_back({RuleActivation{root, r, depth}, std::move(key)});
        }
    }
    // Outer roots first, so each opens its task before the roots nested in it arrive.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        // Ties on depth fall to key byte order, then to rule id; the stable sort keeps rule index
        // order for equal ids. Example: roots "/a/b" and "/a" sort as "/a" then "/a/b", so the
        // "/a" task exists by the time "/a/b" arrives.
        if (a.activation.depth != b.activation.depth) return a.activation.depth < b.activation.depth;
        if (a.key != b.key) return a.key < b.key;
        return rules[a.activation.rule_index].id < rules[b.activation.rule_index].id;
    });

    // Conflicts are checked on a copy of the activations in sorted order, before any task is
    // built, because the candidates' activations are moved into tasks below.
    std::vector<RuleActivation> sorted;
    sorted.reserve(candidates.size());
    for (const auto& candidate : candidates) sorted.push_back(candidate.activation);
    auto conflicts = check_scan_plan_ownership_conflicts(rules, sorted, keys);
    if (!conflicts) return Unexpected(std::move(conflicts).error());

    std::vector<RootTask> tasks;
    for (auto& candidate : candidates) {
        // The volume is chosen per candidate, so a root nested under another task's root but on a
        // deeper listed volume opens its own task. Example: with volumes "/" and "/mnt/x", the
        // roots "/mnt" and "/mnt/x/cache" land in two tasks.
        std::filesystem::path volume = deepest_containing_volume(volumes, candidate.activation.boundary, keys);
        const std::string volume_key = keys.key(volume);
        RootTask* target = nullptr;
        // First match wins. A task's root comes from the outermost candidate that opened it, so
        // later nested roots on the same volume join that task.
        for (auto& task : tasks) {
            if (task.volume_key == volume_key && keys.key_is_within(candidate.key, task.root_key)) {
                target = &task;
                break;
            }
        }
        if (target == nullptr) {
            RootTask task;
            // The opening candidate's boundary becomes the task root, and its key becomes the root
            // key that later containment tests use.
            task.root = candidate.activation.boundary;
            task.root_key = candidate.key;
            task.volume = std::move(volume);
            task.volume_key = volume_key;
            task.path_keys = plan.path_keys;
            task.boundary_nodes.emplace_back();
            tasks.push_back(std::move(task));
            target = &tasks.back();
        }
        // A failure here discards the whole plan rather than returning a partial one.
        auto indexed = index_task_boundaries(*target, std::move(candidate.activation));
        if (!indexed) return Unexpected(std::move(indexed).error());
    }

    // Order matters here: the id reads plan.rules and the scheduled plan.root_tasks, so both must
    // be in place first.
    plan.root_tasks = schedule_tasks(std::move(tasks));
    plan.rules = std::move(rules);
    plan.plan_id = compute_plan_id(plan, context);
    return plan;
}

// Builds the event text only; log_scan_plan_compiled writes it.
std::string scan_plan_compiled_event(const ScanPlan& plan) {
    return log::Event("cleanup_scan_plan_compiled")
        .raw("plan_id", plan.plan_id)
        .field("root_task_count", std::uint64_t{plan.root_task_count()})
        .field("rule_count", std::uint64_t{plan.rule_count()})
        .field("completed_without_io", std::uint64_t{plan.completed_without_io_count()})
        .text();
}

// Writes the compiled-plan event at Info level under the scan target.
void log_scan_plan_compiled(const ScanPlan& plan) {
    SORRELBAY_LOG(log::Level::Info, kScanTarget, scan_plan_compiled_event(plan));
}

}  // namespace sorrelbay::core::cleanup::rules
