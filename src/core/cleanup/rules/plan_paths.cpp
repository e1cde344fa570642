#include "core/cleanup/rules/plan_paths.hpp"

#include "core/cleanup/rules/compile_folds.hpp"
#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "base/posix_path_key.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

char key_separator(PathKeyStyle style) noexcept { return style == PathKeyStyle::Windows ? '\\' : '/'; }

// One component of a key, keyed again without the file system: the whole path's key has expanded
// its short names already, and a bare name would be looked up in the working directory.
std::string component_key(PathKeyStyle style, std::string_view name) {
    if (style == PathKeyStyle::Windows) return windows_paths::path_comparison_key(util::utf8_to_utf16_lossy(name));
    return platform::posix_path_key(name);
}

}  // namespace

std::size_t path_key_depth(PathKeyStyle style, std::string_view key) {
    if (style == PathKeyStyle::Windows) return windows_paths::path_components(key).size();
    const std::size_t root = !key.empty() && key.front() == '/' ? 1 : 0;
    return root + split_relative_names(key, [](char c) { return c == '/'; }).size();
}

std::optional<std::vector<std::string>> relative_key_components(const PathKeyRules& keys,
                                                                const std::filesystem::path& path,
                                                                std::string_view path_key, std::string_view base_key) {
    if (path_key == base_key) return std::vector<std::string>{};
    if (!keys.key_is_within(path_key, base_key)) return std::nullopt;
    // Windows keys replace what is not Unicode, so two different names could share one key: the
    // path's own text answers there. POSIX keys keep the bytes, and only the names below the base
    // have to be Unicode.
    if (keys.style == PathKeyStyle::Windows && !path_text_is_unicode(path)) return std::nullopt;
    std::string_view below = path_key.substr(base_key.size());
    while (!below.empty() && below.front() == key_separator(keys.style)) below.remove_prefix(1);
    const PathKeyStyle style = keys.style;
    return relative_component_keys(style, below, [style](std::string_view name) { return component_key(style, name); });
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
