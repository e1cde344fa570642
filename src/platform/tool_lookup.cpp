/*
 * Returns the first candidate tool name that the developer-tool search resolves to a startable
 * program. It uses either a search supplied by the caller or the current process's own search.
 */
#include "platform/tool_lookup.hpp"

#include <string>

namespace sorrelbay::platform {

namespace {

bool plain_tool_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return true;
}

}  // namespace

std::optional<FileIdentity> find_tool_in_search_path(std::span<const std::string_view> names,
                                                     const DeveloperToolSearch& search) {
    for (const std::string_view name : names) {
        // A name with a separator, drive colon, NUL or dot step could point outside the search
        // directories. Such names are skipped silently, not reported.
        if (!plain_tool_name(name)) continue;
        const std::string requested(name);
        auto found = capture_developer_tools(std::span<const std::string>(&requested, 1), search);
        if (found.tools.empty()) continue;
        auto& executable = found.tools.front().executable;
        // Only the search's first hit for each name is checked. If that hit is not startable, the
        // next name is tried rather than later matches of the same name.
        if (is_startable_program(executable.path)) return std::move(executable);
    }
    return std::nullopt;
}

std::optional<FileIdentity> find_tool_on_path(std::span<const std::string_view> names) {
    return find_tool_in_search_path(names, current_developer_tool_search());
}

}  // namespace sorrelbay::platform
