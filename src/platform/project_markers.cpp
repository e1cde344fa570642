/*
 * Lowers the ASCII letters of name lists and tells whether an already lowered entry name marks a
 * project, by an exact entry in the name set or by ending with one of the suffixes. Bytes outside
 * A to Z pass through unchanged, including every byte of a multibyte UTF-8 character.
 */
#include "platform/project_markers.hpp"

namespace sorrelbay::platform {

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void collect_lowercase_text_set(const std::vector<std::string>& texts, std::unordered_set<std::string>& out) {
    for (const auto& text : texts) out.insert(ascii_lowercase(text));
}

std::vector<std::string> collect_lowercase_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(ascii_lowercase(text));
    return out;
}

// The caller lowers the name first. The set lookup needs an owned string, and the suffixes are
// tried in order only when no exact name matched.
bool is_project_marker_name(std::string_view normalized_name, const std::unordered_set<std::string>& names,
                            const std::vector<std::string>& suffixes) {
    if (names.contains(std::string(normalized_name))) return true;
    for (const auto& suffix : suffixes) {
        if (normalized_name.ends_with(suffix)) return true;
    }
    return false;
}

}  // namespace sorrelbay::platform
