#pragma once

// When a rule applies: compiled applicability conditions and their three-valued evaluation. Callers
// treat `undecided` like `holds`; only `fails` keeps a rule out.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/applications/application_catalog.hpp"
#include "core/applications/running_process_index.hpp"
#include "core/cleanup/rules/declarative_schema.hpp"
#include "core/cleanup/rules/root_resolution.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

using applications::ApplicationInventory;
using applications::RunningProcessIndex;

enum class ApplicabilityOutcome : std::uint8_t { Holds = 0, Fails = 1, Undecided = 2 };

// One condition. Texts are kept as written; trimming and case folding happen when evaluating.
// Trees come from validated rule files, so the recursion over them is bounded.
struct ApplicabilityCondition {
    ApplicabilityKind kind = ApplicabilityKind::AnyRootExists;
    std::filesystem::path path;             // pathExists, resolved when compiled
    std::vector<std::string> texts;         // identifiers, names or values
    std::string identifier;                 // applicationVersion
    std::optional<std::string> minimum;     // applicationVersion, systemVersion
    std::optional<std::string> maximum_exclusive;
    std::vector<ApplicabilityCondition> items;  // anyOf, allOf; exactly one item for not

    friend bool operator==(const ApplicabilityCondition&, const ApplicabilityCondition&) = default;
};

struct CompiledCleanupRule;

// Only pathExists can fail: "failed to resolve an applicability path for rule " + id + ": " + cause.
Result<ApplicabilityCondition, std::string> compile_applicability_condition(const RootEnvironment& environment,
                                                                           const DeclarativeApplicabilitySource& source,
                                                                           std::string_view rule_id);

// The rule's conditions combined with AND: the first `fails` decides, else any `undecided`.
ApplicabilityOutcome evaluate_rule_applicability(const ApplicationInventory& catalog, const CompiledCleanupRule& rule,
                                                 const RunningProcessIndex* processes);

ApplicabilityOutcome evaluate_applicability_condition(const ApplicationInventory& catalog,
                                                      const CompiledCleanupRule& rule,
                                                      const ApplicabilityCondition& condition,
                                                      const RunningProcessIndex* processes);

// Whether any condition, at any depth, asks about running processes.
bool rule_applicability_uses_process_probe(const CompiledCleanupRule& rule);

// The entry itself, not following a final link: found holds, not found fails, anything else is
// undecided.
ApplicabilityOutcome applicability_path_exists(const std::filesystem::path& path);

enum class VersionOrder : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Every maximal run of ASCII digits as an unsigned 64-bit number; runs too large are dropped.
std::vector<std::uint64_t> collect_version_components(std::string_view text);

VersionOrder compare_dotted_versions(std::string_view a, std::string_view b);

ApplicabilityOutcome version_in_range(std::string_view version, const std::optional<std::string>& minimum,
                                      const std::optional<std::string>& maximum_exclusive);

}  // namespace sorrelbay::core::cleanup::rules
