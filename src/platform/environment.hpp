#pragma once

// Environment variables as switches.

#include <string_view>

namespace sorrelbay::platform {

// Whether the variable is set at all: a variable set to the empty text is present.
bool environment_variable_present(std::string_view name);

}  // namespace sorrelbay::platform
