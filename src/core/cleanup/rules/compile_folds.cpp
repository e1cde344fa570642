#include "core/cleanup/rules/compile_folds.hpp"

#include "base/utf.hpp"

namespace sorrelbay::core::cleanup::rules {

std::vector<CheckedRootTemplate> expand_root_shapes(const DeclarativeRootSource& root,
                                                    const CheckedRootTemplate& checked) {
    if (root.kind == DeclarativeRootKind::Static) return {checked};
    std::vector<CheckedRootTemplate> shapes;
    shapes.reserve(root.suffixes.size());
    for (const std::string& suffix : root.suffixes) {
        CheckedRootTemplate shape;
        shape.variable = checked.variable;
        shape.segments = checked.segments;
        shape.segments.emplace_back(kSelectedChildPlaceholder);
        std::size_t start = 0;
        while (true) {
            const std::size_t separator = suffix.find_first_of("/\\", start);
            shape.segments.push_back(suffix.substr(start, separator - start));
            if (separator == std::string::npos) break;
            start = separator + 1;
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

std::optional<std::vector<std::string>> relative_component_keys(std::u16string_view relative_path,
                                                                const PlatformPathKey& platform_path_key) {
    std::vector<std::u16string_view> components;
    std::u16string_view rest = relative_path;
    auto is_separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
    const bool drive = rest.size() >= 2 && rest[1] == u':' &&
                       ((rest[0] >= u'a' && rest[0] <= u'z') || (rest[0] >= u'A' && rest[0] <= u'Z'));
    if (drive) {
        components.push_back(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    if (!rest.empty() && is_separator(rest.front())) {
        components.push_back(u"\\");
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    }
    for (const std::u16string_view name : split_relative_names(rest, is_separator)) components.push_back(name);
    std::vector<std::string> keys;
    keys.reserve(components.size());
    for (const std::u16string_view component : components) {
        auto text = util::utf16_to_utf8_strict(component);
        if (!text) return std::nullopt;
        keys.push_back(platform_path_key(*text));
    }
    return keys;
}

}  // namespace sorrelbay::core::cleanup::rules
