#pragma once

#include <span>
#include <string_view>

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// One project-artifact rule file compiled into the program: its file name ("node.toml") and its
// TOML text.
struct EmbeddedProjectRuleFile {
    std::string_view name;
    std::string_view text;
};

// The project-artifact rule files in ascending byte order of file name, which is the order of
// loading and of error reporting.
std::span<const EmbeddedProjectRuleFile> embedded_project_rule_files() noexcept;

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
