/*
 * Builds the project-artifact rule catalog. It loads the embedded rule files, keeps only the rules
 * whose platform list names the running platform, and stores the result in a function-local
 * static, so every later call reads the same vector. Lookups by rule id scan that stored list one
 * rule at a time, and a load failure turns every lookup into false.
 */
#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/cleanup/cleaners/project_artifacts/project_rule_validation.hpp"
#include "core/cleanup/rules/running_platform.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

std::string_view catalog_platform_text() noexcept { return rules::source_platform_text(rules::kRunningPlatform); }

Result<std::vector<CompiledProjectArtifactRule>, std::string> initialize_project_artifact_catalog(
    std::span<const EmbeddedProjectRuleFile> files, std::string_view platform) {
    auto loaded = load_project_artifact_rule_sources(files);
    if (!loaded) return Unexpected(std::move(loaded).error());
    std::vector<CompiledProjectArtifactRule> rules;
    rules.reserve(loaded->size());
    for (CompiledProjectArtifactRule& rule : *loaded) {
        // The platform text must match exactly, so a rule listing no platforms is never kept. Kept
        // rules stay in their loaded order, and each one is moved out of the loaded vector, which
        // is then discarded.
        if (std::find(rule.platforms.begin(), rule.platforms.end(), platform) != rule.platforms.end()) {
            rules.push_back(std::move(rule));
        }
    }
    return rules;
}

Result<std::span<const CompiledProjectArtifactRule>, std::string> project_artifact_catalog_rules() {
    // Built under a once-only guard: concurrent first users wait for the one build.
    static const Result<std::vector<CompiledProjectArtifactRule>, std::string> catalog =
        initialize_project_artifact_catalog(embedded_project_rule_files(), catalog_platform_text());
    // The catalog is const and lives for the whole process, so each call copies the error text out
    // of it.
    if (!catalog) return Unexpected(catalog.error());
    return std::span<const CompiledProjectArtifactRule>(*catalog);
}

bool is_project_artifact_rule_id(std::string_view rule_id) {
    const auto rules = project_artifact_catalog_rules();
    if (!rules) return false;
    return std::any_of(rules->begin(), rules->end(),
                       [&](const CompiledProjectArtifactRule& rule) { return rule.id == rule_id; });
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
