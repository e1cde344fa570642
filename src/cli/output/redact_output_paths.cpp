/*
 * Walks a JSON value and gives every string under a path-bearing key its display form. Object
 * members carry their own key, while array elements inherit the array's key, so strings inside
 * "roots" are shortened too.
 */
#include "cli/output/redact_output_paths.hpp"

#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/output/display_path_text.hpp"

namespace sorrelbay::cli {

namespace {

// These keys are matched exactly and case-sensitively by a linear scan.
constexpr std::array<std::string_view, 8> kPathBearingKeys = {
    "path", "root", "roots", "mountPoint", "parentPath", "currentPath", "removedPath", "removedPaths",
};

}  // namespace

bool is_path_bearing_key(std::string_view key) noexcept {
    for (const auto candidate : kPathBearingKeys) {
        if (candidate == key) return true;
    }
    return false;
}

void redact_output_paths(nlohmann::json& value, std::optional<std::string_view> key) {
    // An explicit stack: data from outside may nest deeply.
    std::vector<std::pair<nlohmann::json*, std::optional<std::string_view>>> pending;
    pending.emplace_back(&value, key);
    while (!pending.empty()) {
        auto [current, current_key] = pending.back();
        pending.pop_back();
        if (current->is_object()) {
            // Members keep their own keys; the object's own key does not reach them.
            for (auto& [member_key, member] : current->get_ref<nlohmann::json::object_t&>()) {
                // The view points into the object's own key storage. It stays valid because the
                // walk only rewrites string values and never adds or removes members.
                pending.emplace_back(&member, std::string_view(member_key));
            }
        } else if (current->is_array()) {
            for (auto& element : current->get_ref<nlohmann::json::array_t&>()) {
                pending.emplace_back(&element, current_key);
            }
        } else if (current->is_string() && current_key && is_path_bearing_key(*current_key)) {
            auto& text = current->get_ref<std::string&>();
            text = display_path_text(text);
        }
    }
}

}  // namespace sorrelbay::cli
