#include "core/shared/path_text.hpp"

#include "base/utf.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core {

std::filesystem::path display_path(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::string text = platform::platform_display_path(path);
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return path;  // a POSIX path has no prefix to drop; its bytes stay as they are
#endif
}

std::string cut_text_with_marker(std::string text, std::size_t limit) {
    return util::truncate_characters_with_marker(text, limit);
}

std::string display_path_text(const std::filesystem::path& path) {
    return cut_text_with_marker(platform::platform_display_path(path));
}

bool chained_paths_overlap_any(const std::filesystem::path& probe, const std::vector<std::filesystem::path>& first,
                               const std::vector<std::filesystem::path>& second) {
    for (const auto* list : {&first, &second}) {
        for (const auto& listed : *list) {
            if (platform::platform_path_is_within(probe, listed) || platform::platform_path_is_within(listed, probe)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace sorrelbay::core
