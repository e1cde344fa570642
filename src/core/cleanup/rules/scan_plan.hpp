#pragma once

// The scan plan: the compiled rules of one run turned into file-system work. Every applying rule
// root becomes an activation inside a root task (one directory subtree per outermost root of a
// volume); rules that fail their applicability or have no root finish without I/O. The plan id is a
// BLAKE3 fingerprint of the rules and tasks, so a re-planned apply can tell whether it still walks
// the same plan. Immutable once compiled; scan workers read it concurrently without locks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "core/cleanup/rules/rule_activation.hpp"
#include "core/cleanup/rules/running_platform.hpp"
#include "core/cleanup/rules/source_enums.hpp"
#include "base/domain_digest.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

inline constexpr std::string_view kScanPlanDomain = "sorrelbay-scan-plan-v3";
inline constexpr std::string_view kScanPlanRuleCountMismatch = "scan plan rule count does not match applicability results";
inline constexpr std::string_view kScanPlanBoundaryOutsideRoot = "scan plan contains a rule boundary outside its task root";

// One directory level below a task root. Nodes live in their task's `boundary_nodes`, the root node
// first; children are keyed by the comparison key of the next component, in key byte order.
struct BoundaryNode {
    std::vector<std::uint64_t> activation_indices;  // activations whose boundary is this directory
    std::map<std::string, std::size_t> children;     // key -> position in boundary_nodes
};

struct RootTask {
    std::filesystem::path root;    // the first activation's boundary, as the rule gave it
    std::filesystem::path volume;  // deepest listed volume containing the root, else its top ancestor
    std::vector<RuleActivation> activations;
    std::vector<BoundaryNode> boundary_nodes;  // [0] is the root node
    // Keys of the root and of every activation's boundary, by the plan's path identity.
    std::string root_key;
    std::string volume_key;
    std::vector<std::string> activation_keys;
    std::shared_ptr<const PathKeyRules> path_keys;
};

struct ScanPlan {
    std::string plan_id;  // 64 lower-case hexadecimal digits
    std::vector<CompiledCleanupRule> rules;
    std::vector<RootTask> root_tasks;              // in scheduling order
    std::vector<std::uint64_t> completed_without_io;  // ascending rule indices
    std::shared_ptr<const PathKeyRules> path_keys;

    std::size_t rule_count() const noexcept { return rules.size(); }
    std::size_t root_task_count() const noexcept { return root_tasks.size(); }
    std::size_t completed_without_io_count() const noexcept { return completed_without_io.size(); }
};

// How a plan compares paths, and the platform name the fingerprint writes.
struct ScanPlanContext {
    PathKeyRules path_keys;
    SourcePlatform platform = kRunningPlatform;
};

// The build target's path identity and platform.
ScanPlanContext running_scan_plan_context();

// `applies` holds one flag per rule: false only when the rule's applicability fails. `volumes` are
// mount points (the scan's local volumes, or none). Fails with the count-mismatch text, the
// ownership conflict text or the boundary-outside-root text.
Result<ScanPlan, std::string> compile_scan_plan(std::vector<CompiledCleanupRule> rules, const std::vector<bool>& applies,
                                                std::span<const std::filesystem::path> volumes);
Result<ScanPlan, std::string> compile_scan_plan(std::vector<CompiledCleanupRule> rules, const std::vector<bool>& applies,
                                                std::span<const std::filesystem::path> volumes,
                                                const ScanPlanContext& context);

// The listed volume containing the path with the most components (the later one on a tie), else the
// path's top ancestor.
std::filesystem::path deepest_containing_volume(std::span<const std::filesystem::path> volumes,
                                                const std::filesystem::path& path, const PathKeyRules& path_keys);

// Adds the activation to the task under the node its boundary names.
Result<void, std::string> index_task_boundaries(RootTask& task, RuleActivation activation);

// Feeds the matcher's kind name and parameters, children recursively.
void hash_compiled_matcher(util::DomainDigest& digest, const CompiledMatcher& matcher);

// Info line "cleanup_scan_plan_compiled plan_id= root_task_count= rule_count= completed_without_io=".
std::string scan_plan_compiled_event(const ScanPlan& plan);
void log_scan_plan_compiled(const ScanPlan& plan);

}  // namespace sorrelbay::core::cleanup::rules
