#pragma once

// %NAME% references in texts read from the registry, expanded from the process environment.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::platform {

struct EnvironmentVariable {
    std::string name;
    std::string value;
};

// The process environment in the order the system lists it. Variables whose name or value is not
// valid Unicode are left out.
std::vector<EnvironmentVariable> current_environment_variables();

// For each variable in order, every non-overlapping "%name%" (ASCII letters compared without case)
// is replaced by its value; the scan never looks into an inserted value. A reference to an unset
// variable, and a lone '%', stay as written.
std::string expand_environment_variables(std::string_view text, std::span<const EnvironmentVariable> variables);
std::string expand_environment_variables(std::string_view text);

}  // namespace sorrelbay::platform
