/*
 * An unset variable gives no value, while a variable set to an empty string gives an empty path.
 */
#include <cstdlib>
#include <string>

#include "platform/environment_path.hpp"

namespace sorrelbay::platform {

std::optional<std::filesystem::path> read_environment_path(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(std::string(value));
}

}  // namespace sorrelbay::platform
