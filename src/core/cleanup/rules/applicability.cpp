// Applicability conditions: compiled from the rule file, evaluated against the application catalog,
// the running processes and the file system.

#include "core/cleanup/rules/applicability.hpp"

#include "core/cleanup/rules/compiled_rule.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

using Outcome = ApplicabilityOutcome;

// Any-of over outcomes produced one by one: the first `holds` ends it.
class AnyOfFold {
public:
    // Remembers whether any outcome was undecided, and returns true only on Holds so the caller
    // can stop early.
    bool add(Outcome outcome) noexcept {
        if (outcome == Outcome::Undecided) undecided_ = true;
        return outcome == Outcome::Holds;
    }
    // Holds wins outright; without it, an undecided seen earlier beats Fails. Fails, Undecided,
    // Fails gives Undecided.
    Outcome result(bool held) const noexcept {
        if (held) return Outcome::Holds;
        return undecided_ ? Outcome::Undecided : Outcome::Fails;
    }

private:
    bool undecided_ = false;
};

// All-of: the first `fails` ends it.
template <typename Items, typename Evaluate>
Outcome all_of(const Items& items, Evaluate&& evaluate) {
    // An empty list gives Holds. A later Fails still beats an earlier Undecided: Undecided, Fails
    // gives Fails.
    bool undecided = false;
    for (const auto& item : items) {
        const Outcome outcome = evaluate(item);
        if (outcome == Outcome::Fails) return Outcome::Fails;
        if (outcome == Outcome::Undecided) undecided = true;
    }
    return undecided ? Outcome::Undecided : Outcome::Holds;
}

template <typename Items, typename Evaluate>
Outcome any_of(const Items& items, Evaluate&& evaluate) {
    // An empty list gives Fails, since nothing held and nothing was undecided.
    AnyOfFold fold;
    for (const auto& item : items) {
        if (fold.add(evaluate(item))) return Outcome::Holds;
    }
    // Reaching the end means no item held.
    return fold.result(false);
}

using applications::catalog_contains_any_identifier;
using applications::normalize_catalog_text;

// A miss is authoritative only when the catalog was captured whole and the list itself is complete.
Outcome missing(const ApplicationInventory& catalog, bool list_complete) {
    // && binds before ?:, so both the whole-catalog flag and the list flag must be true for a miss
    // to fail.
    return catalog.system_complete && list_complete ? Outcome::Fails : Outcome::Undecided;
}

// A name set: found holds; otherwise a complete list fails and an incomplete one cannot say.
Outcome listed_in(const ApplicationInventory& catalog, const std::unordered_set<std::string>& set, bool complete,
                  const std::vector<std::string>& texts) {
    // Each text is normalised before lookup, since only normalised text can match.
    for (const auto& text : texts) {
        if (set.contains(normalize_catalog_text(text))) return Outcome::Holds;
    }
    return missing(catalog, complete);
}

// Only the names the tool search looked for can be known to be missing.
Outcome executable_available(const ApplicationInventory& catalog, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (catalog.tool_names.contains(normalize_catalog_text(name))) return Outcome::Holds;
    }
    // When no name was found, the result is Fails only if the catalog vouches for the names'
    // absence; otherwise it is Undecided.
    return applications::catalog_vouches_tools_absent(catalog, names) ? Outcome::Fails : Outcome::Undecided;
}

Outcome application_installed(const ApplicationInventory& catalog, const std::vector<std::string>& identifiers) {
    // A miss goes through the same completeness rule as the other lists, using the applications
    // flag.
    if (catalog_contains_any_identifier(catalog, identifiers)) return Outcome::Holds;
    return missing(catalog, catalog.applications_complete);
}

Outcome application_version(const ApplicationInventory& catalog, const ApplicabilityCondition& condition) {
    // Normalised so it matches the keys of the version map.
    const std::string identifier = normalize_catalog_text(condition.identifier);
    if (const auto found = catalog.versions_by_identifier.find(identifier);
        found != catalog.versions_by_identifier.end()) {
        // An entry with no version texts can never be in range.
        if (found->second.empty()) return Outcome::Fails;
        // Any recorded version in range holds. If none holds but one check is undecided, the
        // result is Undecided.
        return any_of(found->second, [&](const std::string& version) {
            return version_in_range(version, condition.minimum, condition.maximum_exclusive);
        });
    }
    // The application is known to be installed but has no version entry, so the version cannot be
    // judged.
    if (catalog.identifiers.contains(identifier)) return Outcome::Undecided;
    return missing(catalog, catalog.applications_complete);
}

Outcome process_running(const RunningProcessIndex* processes, const std::vector<std::string>& values) {
    // A null index means no process snapshot was taken, so nothing can be said. With an index, a
    // miss is always Fails.
    if (!processes) return Outcome::Undecided;
    for (const auto& value : values) {
        if (applications::executable_name_in_process_index(*processes, value)) return Outcome::Holds;
    }
    return Outcome::Fails;
}

// Recurses through items, so a probe under AnyOf, AllOf or Not is found at any depth.
bool uses_process_probe(const ApplicabilityCondition& condition) {
    if (condition.kind == ApplicabilityKind::ProcessRunning) return true;
    for (const auto& item : condition.items) {
        if (uses_process_probe(item)) return true;
    }
    return false;
}

}  // namespace

// Copies only the fields the kind uses and leaves the rest at their defaults. An error from a
// nested condition is returned as it is.
Result<ApplicabilityCondition, std::string> compile_applicability_condition(const RootEnvironment& environment,
                                                                           const DeclarativeApplicabilitySource& source,
                                                                           std::string_view rule_id) {
    ApplicabilityCondition condition;
    condition.kind = source.kind;
    switch (source.kind) {
        // Nothing to copy: evaluation reads the rule's own roots.
        case ApplicabilityKind::AnyRootExists: break;
        case ApplicabilityKind::PathExists: {
            // The template is resolved once here, so evaluation only checks the stored path.
            auto path = resolve_root_template(environment, source.template_text);
            if (!path) {
                return Unexpected("failed to resolve an applicability path for rule " + std::string(rule_id) + ": " +
                                  path.error());
            }
            condition.path = std::move(*path);
            break;
        }
        case ApplicabilityKind::ApplicationInstalled: condition.texts = source.identifiers; break;
        case ApplicabilityKind::ExecutableAvailable: condition.texts = source.names; break;
        case ApplicabilityKind::ApplicationVersion:
            condition.identifier = source.identifier;
            condition.minimum = source.minimum;
            condition.maximum_exclusive = source.maximum_exclusive;
            break;
        case ApplicabilityKind::SystemVersion:
            condition.minimum = source.minimum;
            condition.maximum_exclusive = source.maximum_exclusive;
            break;
        case ApplicabilityKind::FileSystemIn:
        case ApplicabilityKind::CapabilityAvailable:
        case ApplicabilityKind::ProcessRunning: condition.texts = source.values; break;
        case ApplicabilityKind::AnyOf:
        case ApplicabilityKind::AllOf:
            // Children compile in source order, and the first failure stops compilation.
            for (const auto& item : source.items) {
                auto compiled = compile_applicability_condition(environment, item, rule_id);
                if (!compiled) return compiled;
                condition.items.push_back(std::move(*compiled));
            }
            break;
        case ApplicabilityKind::Not: {
            // A Not without an item compiles with no items, and such a condition evaluates to
            // Undecided.
            if (!source.item) break;
            auto compiled = compile_applicability_condition(environment, *source.item, rule_id);
            if (!compiled) return compiled;
            condition.items.push_back(std::move(*compiled));
            break;
        }
    }
    return condition;
}

ApplicabilityOutcome applicability_path_exists(const std::filesystem::path& path) {
    // Only NotFound counts as absence. Any other error kind leaves the question open.
    const auto facts = platform::read_entry_facts(path);
    if (facts) return Outcome::Holds;
    return facts.error().kind() == platform::IoErrorKind::NotFound ? Outcome::Fails : Outcome::Undecided;
}

ApplicabilityOutcome evaluate_applicability_condition(const ApplicationInventory& catalog,
                                                      const CompiledCleanupRule& rule,
                                                      const ApplicabilityCondition& condition,
                                                      const RunningProcessIndex* processes) {
    // Passes the same catalog, rule and process index down to every child.
    auto nested = [&](const ApplicabilityCondition& item) {
        return evaluate_applicability_condition(catalog, rule, item, processes);
    };
    switch (condition.kind) {
        case ApplicabilityKind::AnyRootExists:
            // A rule with no roots gives Fails here, since any_of over nothing fails.
            return any_of(rule.roots, [](const std::filesystem::path& root) { return applicability_path_exists(root); });
        case ApplicabilityKind::PathExists: return applicability_path_exists(condition.path);
        case ApplicabilityKind::ApplicationInstalled: return application_installed(catalog, condition.texts);
        case ApplicabilityKind::ExecutableAvailable: return executable_available(catalog, condition.texts);
        case ApplicabilityKind::ApplicationVersion: return application_version(catalog, condition);
        case ApplicabilityKind::SystemVersion:
            // The range is checked against the catalog's system version text.
            return version_in_range(catalog.system_version, condition.minimum, condition.maximum_exclusive);
        case ApplicabilityKind::FileSystemIn:
            return listed_in(catalog, catalog.file_systems, catalog.file_systems_complete, condition.texts);
        case ApplicabilityKind::CapabilityAvailable:
            return listed_in(catalog, catalog.capabilities, catalog.capabilities_complete, condition.texts);
        case ApplicabilityKind::ProcessRunning: return process_running(processes, condition.texts);
        case ApplicabilityKind::AnyOf: return any_of(condition.items, nested);
        case ApplicabilityKind::AllOf: return all_of(condition.items, nested);
        // Swaps Holds and Fails and keeps Undecided. Only the first item is evaluated.
        case ApplicabilityKind::Not: {
            if (condition.items.empty()) return Outcome::Undecided;
            const Outcome inner = nested(condition.items.front());
            if (inner == Outcome::Holds) return Outcome::Fails;
            if (inner == Outcome::Fails) return Outcome::Holds;
            return Outcome::Undecided;
        }
    }
    // Reached only for a kind value outside the enumerators.
    return Outcome::Undecided;
}

ApplicabilityOutcome evaluate_rule_applicability(const ApplicationInventory& catalog, const CompiledCleanupRule& rule,
                                                 const RunningProcessIndex* processes) {
    // An empty condition list gives Holds.
    return all_of(rule.applicability, [&](const ApplicabilityCondition& condition) {
        return evaluate_applicability_condition(catalog, rule, condition, processes);
    });
}

// True as soon as any top-level condition contains a process probe.
bool rule_applicability_uses_process_probe(const CompiledCleanupRule& rule) {
    for (const auto& condition : rule.applicability) {
        if (uses_process_probe(condition)) return true;
    }
    return false;
}

}  // namespace sorrelbay::core::cleanup::rules
