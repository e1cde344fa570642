#include "core/cleanup/rules/plan_paths.hpp"

#include "core/cleanup/rules/compile_folds.hpp"
#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

char key_separator(PathKeyStyle style) noexcept { return style == PathKeyStyle::Windows ? '\\' : '/'; }

}  // namespace

std::size_t path_key_depth(PathKeyStyle style, std::string_view key) {
    if (style == PathKeyStyle::Windows) return windows_paths::path_components(key).size();
    const std::size_t root = !key.empty() && key.front() == '/' ? 1 : 0;
    return root + split_relative_names(key, [](char c) { return c == '/'; }).size();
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
    const auto is_separator = [separator](char c) { return c == separator; };
    for (const std::string_view name : split_relative_names(path_key.substr(base_key.size()), is_separator)) {
        out.emplace_back(name);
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
