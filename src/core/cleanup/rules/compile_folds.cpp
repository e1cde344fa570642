/*
 * Turns a declared root into the template shapes it can stand for, and splits a relative path into
 * one comparison key per component. expand_root_shapes keeps a static root's checked template as
 * it is. For a child-directory root it builds one copy per suffix, adding the placeholder and the
 * suffix's pieces. relative_component_keys first takes off a Windows drive and a root marker,
 * splits the rest with split_relative_names, and keys each piece with the function passed in.
 */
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
        // The placeholder sits between the template's own segments and the suffix, so each shape
        // reads template segments, then <selected-child>, then the suffix pieces.
        shape.segments.emplace_back(kSelectedChildPlaceholder);
        std::size_t start = 0;
        while (true) {
            // When no separator remains, separator is npos, and substr then takes the rest of the
            // suffix. Empty pieces are kept: "a//b" gives "a", "", "b", and "cache/" ends with an
            // empty piece.
            const std::size_t separator = suffix.find_first_of("/\\", start);
            shape.segments.push_back(suffix.substr(start, separator - start));
            if (separator == std::string::npos) break;
            start = separator + 1;
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

std::optional<std::vector<std::string>> relative_component_keys(PathKeyStyle style, std::string_view relative_path,
                                                                const PlatformPathKey& platform_path_key) {
    const bool windows = style == PathKeyStyle::Windows;
    std::vector<std::string_view> components;
    std::string_view rest = relative_path;
    auto is_separator = [windows](char c) { return c == '/' || (windows && c == '\\'); };
    // A drive prefix is just an ASCII letter and a colon, and only the Windows style looks for
    // one. For example, "C:tmp" gives "C:" and then "tmp".
    const bool drive = windows && rest.size() >= 2 && rest[1] == ':' &&
                       ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'));
    if (drive) {
        components.push_back(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    // A run of leading separators collapses into one root component, "\\" for Windows and "/" for
    // POSIX. So POSIX "//a" gives "/" and "a".
    if (!rest.empty() && is_separator(rest.front())) {
        components.push_back(windows ? "\\" : "/");
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    }
    for (const std::string_view name : split_relative_names(rest, is_separator)) components.push_back(name);
    std::vector<std::string> keys;
    keys.reserve(components.size());
    for (const std::string_view component : components) {
        // One component that is not valid UTF-8 voids the whole result instead of being skipped.
        // Each component is checked before it is keyed.
        if (!util::is_valid_utf8(component)) return std::nullopt;
        keys.push_back(platform_path_key(component));
    }
    return keys;
}

}  // namespace sorrelbay::core::cleanup::rules
