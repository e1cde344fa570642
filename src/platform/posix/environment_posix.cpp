/*
 * Reports only whether the variable is set; one set to an empty string counts as present.
 */
#include <cstdlib>
#include <string>

#include "platform/environment.hpp"

namespace sorrelbay::platform {

bool environment_variable_present(std::string_view name) {
    return std::getenv(std::string(name).c_str()) != nullptr;
}

}  // namespace sorrelbay::platform
