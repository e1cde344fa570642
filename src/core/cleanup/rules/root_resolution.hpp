#pragma once

// Root templates resolved to absolute paths of this machine, and dynamic roots expanded from the
// child directories that really exist. The rules' platform decides which variables exist and where
// each comes from, so the windows catalog can be compiled on linux against a fixture environment.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "core/cleanup/rules/root_template.hpp"
#include "core/cleanup/rules/running_platform.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

// Where templates resolve. The process environment reads the system; tests pass their own.
struct RootEnvironment {
    SourcePlatform platform = kRunningPlatform;
    // An environment variable's value as set (possibly empty or relative); none when unset.
    std::function<std::optional<std::filesystem::path>(std::string_view name)> variable;
    // The temporary directory; cannot fail.
    std::function<std::filesystem::path()> temporary_directory;
    // The account's home from the password database: the fallback for linux rules.
    std::function<std::optional<std::filesystem::path>()> account_home_directory;
};

RootEnvironment process_root_environment(SourcePlatform platform = kRunningPlatform);

// The variable's value when it is set to an absolute path, else
// "failed to resolve controlled system path variable " + name.
Result<std::filesystem::path, std::string> read_controlled_path_variable(const RootEnvironment& environment,
                                                                        std::string_view name);

// The template joined onto its variable's place. Failures: the template parser's text, "failed to
// resolve the current user's home directory", "failed to resolve controlled system path variable
// NAME", or "variable ${name} is not available on Windows" (Linux, macOS).
Result<std::filesystem::path, std::string> resolve_root_template(const RootEnvironment& environment,
                                                                std::string_view template_text);

// A UTF-8 text as a path of this target.
std::filesystem::path path_from_utf8(std::string_view text);

// One root entry's paths: the resolved template for a static root; for a child-directory root,
// each accepted child (byte order of its name) joined with each suffix (declared order). A missing
// parent gives no paths; any other listing failure gives
// "failed to enumerate dynamic root " + the parent's log form + ": " + the system's text.
Result<std::vector<std::filesystem::path>, std::string> expand_rule_roots(const RootEnvironment& environment,
                                                                         const DeclarativeRootSource& root);

// Whether the child's name is accepted: every child, or a listed name, or a listed prefix, with
// the ASCII letters folded.
bool dynamic_child_name_matches(const DeclarativeRootSource& root, const std::filesystem::path& child);

}  // namespace sorrelbay::core::cleanup::rules
