/*
 * Snapshots the process environment into name and value pairs, splitting each entry at its first
 * '='.
 */
#include <string_view>

#include "base/utf.hpp"
#include "platform/environment_expansion.hpp"

extern char** environ;

namespace sorrelbay::platform {

std::vector<EnvironmentVariable> current_environment_variables() {
    std::vector<EnvironmentVariable> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // Entries with no '=', an empty name, or invalid UTF-8 anywhere are skipped. A value may
        // itself contain '=': "A=b=c" gives name A and value b=c.
        if (equals == std::string_view::npos || equals == 0 || !util::is_valid_utf8(text)) continue;
        variables.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
    }
    return variables;
}

}  // namespace sorrelbay::platform
