/*
 * Turns paths into bounded display text and tests whether a probe path overlaps any path of two
 * lists, using the platform's containment test in both directions.
 */
#include "core/shared/path_text.hpp"

#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core {

std::string display_path_text(const std::filesystem::path& path) {
    return util::cut_display_path_text(platform::platform_display_path(path));
}

bool chained_paths_overlap_any(const std::filesystem::path& probe, const std::vector<std::filesystem::path>& first,
                               const std::vector<std::filesystem::path>& second) {
    // The first list, then the second; the first overlap found ends the search, and two empty
    // lists give false.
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
