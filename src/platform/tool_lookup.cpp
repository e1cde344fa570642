#include "platform/tool_lookup.hpp"

#include <system_error>

namespace sorrelbay::platform {

namespace {

bool plain_tool_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return true;
}

std::filesystem::path path_of_name(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::optional<FileIdentity> startable_candidate(const std::filesystem::path& candidate) {
    std::error_code ec;
    const auto status = std::filesystem::status(candidate, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    auto identity = capture_file_identity(candidate);
    if (!identity || !is_startable_program(identity->path)) return std::nullopt;
    return identity;
}

}  // namespace

std::optional<FileIdentity> find_tool_in_search_path(std::span<const std::string_view> names,
                                                     const ToolSearchPath& search_path) {
    for (const std::string_view name : names) {
        if (!plain_tool_name(name)) continue;
        const std::filesystem::path file_name = path_of_name(name);
        const bool has_extension = file_name.has_extension();
        for (const auto& directory : search_path.directories) {
            if (directory.empty() || !directory.is_absolute()) continue;
            if (auto found = startable_candidate(directory / file_name)) return found;
            if (has_extension) continue;
            for (const auto& extension : search_path.extensions) {
                if (auto found = startable_candidate(directory / path_of_name(std::string(name) + extension))) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<FileIdentity> find_tool_on_path(std::span<const std::string_view> names) {
    return find_tool_in_search_path(names, current_tool_search_path());
}

}  // namespace sorrelbay::platform
