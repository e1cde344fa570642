// The fuzz targets feed rule files themselves; the embedded tables stay empty here.

#include "core/cleanup/cleaners/project_artifacts/embedded_project_rule_files.hpp"
#include "core/cleanup/rules/embedded_rule_files.hpp"

namespace sorrelbay::core::cleanup::rules {
std::span<const EmbeddedRuleFile> embedded_rule_files() noexcept { return {}; }
}  // namespace sorrelbay::core::cleanup::rules

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
std::span<const EmbeddedProjectRuleFile> embedded_project_rule_files() noexcept { return {}; }
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
