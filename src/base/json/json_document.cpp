/*
 * Parses a whole document into a JsonContent tree, then rewrites every object so its members are
 * sorted by key bytes with one entry per key.
 */
#include "base/json/json_document.hpp"

#include <algorithm>
#include <vector>

#include "base/json/json_values.hpp"

namespace sorrelbay::util::json {

namespace {

// Orders every object's members by name bytes, the last of equal names winning. Walks the tree
// with an explicit stack.
void normalize_objects(JsonContent& root) {
    // Pointers into a node's members stay valid because its vector is replaced before its children
    // are pushed and is not touched afterwards.
    std::vector<JsonContent*> pending{&root};
    while (!pending.empty()) {
        JsonContent* node = pending.back();
        pending.pop_back();
        if (node->kind == JsonContentKind::Object) {
            auto& members = node->members;
            // stable_sort keeps equal keys in document order, so the loop below meets the later
            // value last and keeps it: {"a":1,"a":2} becomes {"a":2}.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::pair<std::string, JsonContent>> unique;
            unique.reserve(members.size());
            for (auto& member : members) {
                if (!unique.empty() && unique.back().first == member.first) {
                    unique.back().second = std::move(member.second);
                } else {
                    unique.push_back(std::move(member));
                }
            }
            members = std::move(unique);
            for (auto& member : members) pending.push_back(&member.second);
        } else if (node->kind == JsonContentKind::Array) {
            for (auto& element : node->elements) pending.push_back(&element);
        }
    }
}

}  // namespace

JsonResult<JsonContent> parse_json_value(std::string_view bytes) {
    auto value = parse_json_document(bytes, JsonInputMode::Bytes, buffer_history_json_value_as_content);
    // Only a successful parse is normalized; an error is returned as parse_json_document located
    // it.
    if (value) normalize_objects(*value);
    return value;
}

}  // namespace sorrelbay::util::json
