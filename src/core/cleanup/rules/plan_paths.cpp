#include "core/cleanup/rules/plan_paths.hpp"

#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

char key_separator(PathKeyStyle style) noexcept { return style == PathKeyStyle::Windows ? '\\' : '/'; }

}  // namespace

std::size_t path_key_depth(PathKeyStyle style, std::string_view key) {
    if (style == PathKeyStyle::Windows) return windows_paths::path_components(key).size();
    std::size_t depth = 0;
    std::size_t pos = 0;
    if (!key.empty() && key.front() == '/') {
        depth = 1;
        pos = 1;
    }
    while (pos < key.size()) {
        std::size_t next = key.find('/', pos);
        if (next == std::string_view::npos) next = key.size();
        if (next > pos) ++depth;
        pos = next + 1;
    }
    return depth;
}

std::optional<std::vector<std::string>> relative_key_components(const PathKeyRules& keys,
                                                                const std::filesystem::path& path,
                                                                std::string_view path_key, std::string_view base_key) {
    std::vector<std::string> out;
    if (path_key == base_key) return out;
    if (!keys.key_is_within(path_key, base_key)) return std::nullopt;
    // Keys are lossy where the text is not Unicode: two different names could share one key.
    if (!path_text_is_unicode(path)) return std::nullopt;
    const char separator = key_separator(keys.style);
    std::string_view rest = path_key.substr(base_key.size());
    while (!rest.empty() && rest.front() == separator) rest.remove_prefix(1);
    while (!rest.empty()) {
        std::size_t next = rest.find(separator);
        if (next == std::string_view::npos) next = rest.size();
        if (next > 0) out.emplace_back(rest.substr(0, next));
        rest.remove_prefix(next < rest.size() ? next + 1 : rest.size());
    }
    return out;
}

std::filesystem::path path_top_ancestor(PathKeyStyle style, const std::filesystem::path& path) {
    if (style == PathKeyStyle::Windows) {
        const std::vector<std::u16string> ancestors = windows_paths::path_ancestors(util::path_utf16_units(path));
        return util::path_from_utf16_units(ancestors.back());
    }
    const auto& text = path.native();
    if (!text.empty() && text.front() == '/') return std::filesystem::path("/");
    auto first = path.begin();
    return first == path.end() ? std::filesystem::path() : *first;
}

bool path_text_is_unicode(const std::filesystem::path& path) {
    return util::path_text_strict(path).has_value();
}

}  // namespace sorrelbay::core::cleanup::rules
