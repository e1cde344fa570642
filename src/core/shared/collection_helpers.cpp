/*
 * Two list conversions: filtering executable names through a caller-supplied running check, and
 * turning UTF-8 texts into filesystem paths, one path per text.
 */
#include "core/shared/collection_helpers.hpp"

#include "base/path_text.hpp"

namespace sorrelbay::core {

std::vector<std::string> collect_running_process_names(
    const std::vector<std::string>& executable_names,
    const std::function<bool(std::string_view executable_name)>& is_running) {
    std::vector<std::string> out;
    for (const std::string& name : executable_names) {
        // is_running is called once per entry, so a repeated name is checked again and kept again.
        if (is_running(name)) out.push_back(name);
    }
    return out;
}

std::vector<std::filesystem::path> collect_paths_from_strings(const std::vector<std::string>& texts) {
    std::vector<std::filesystem::path> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
        out.push_back(util::path_from_utf8(text));
    }
    return out;
}

}  // namespace sorrelbay::core
