#pragma once

// The project-artifact catalog: the validated rules of the running platform, sorted by id, built
// once per process on first use and read without locking afterwards. A failed build keeps only
// its error text and is not retried.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/embedded_project_rule_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// The platform word a rule's `platforms` must hold to be in this build's catalog: "windows" on
// the windows build, "linux" on the linux build.
std::string_view catalog_platform_text() noexcept;

// Loads and validates the files, then keeps, in their sorted order, the rules whose platforms hold
// exactly `platform`.
Result<std::vector<CompiledProjectArtifactRule>, std::string> initialize_project_artifact_catalog(
    std::span<const EmbeddedProjectRuleFile> files, std::string_view platform);

// The process catalog built from the embedded files for this build's platform.
Result<std::span<const CompiledProjectArtifactRule>, std::string> project_artifact_catalog_rules();

// True when the identifier names a rule of the process catalog (exact bytes); false for every
// identifier when the catalog failed to load.
bool is_project_artifact_rule_id(std::string_view rule_id);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
