#include <cstdlib>
#include <string_view>

#include "platform/tool_lookup.hpp"

namespace sorrelbay::platform {

// PATH split at ':'; linux programs carry no extension, so there are none to try.
ToolSearchPath current_tool_search_path() {
    ToolSearchPath search_path;
    const char* value = std::getenv("PATH");
    if (!value) return search_path;
    std::string_view rest(value);
    while (true) {
        const auto colon = rest.find(':');
        search_path.directories.emplace_back(std::string(rest.substr(0, colon)));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return search_path;
}

}  // namespace sorrelbay::platform
