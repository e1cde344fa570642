#pragma once

// Folds over the lists of an accepted rule: the shapes of a root entry, the compiled conditions,
// the expanded roots, and the comparison keys of a relative path's components. The services that
// compile, expand and key are passed in, so the folds stay free of I/O.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "core/cleanup/rules/root_template.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

// Stands for the child directory that a child-directory root selects.
inline constexpr std::string_view kSelectedChildPlaceholder = "<selected-child>";

// A static root gives its own template; a child-directory root one shape per suffix: the
// template's segments, the placeholder, then the suffix split at "/" and "\".
std::vector<CheckedRootTemplate> expand_root_shapes(const DeclarativeRootSource& root,
                                                    const CheckedRootTemplate& checked);

// `compile(condition, id)` consumes a deep copy of each condition and returns
// Result<Compiled, std::string>; the first error is returned unchanged.
template <typename Compile>
auto compile_rule_applicability(std::span<const DeclarativeApplicabilitySource> conditions, std::string_view id,
                                Compile&& compile)
    -> Result<std::vector<typename std::invoke_result_t<Compile, DeclarativeApplicabilitySource,
                                                        std::string_view>::value_type>,
              std::string> {
    using Compiled =
        typename std::invoke_result_t<Compile, DeclarativeApplicabilitySource, std::string_view>::value_type;
    std::vector<Compiled> compiled;
    compiled.reserve(conditions.size());
    for (const auto& condition : conditions) {
        auto one = compile(clone_applicability(condition), id);
        if (!one) return Unexpected(std::string(std::move(one).error()));
        compiled.push_back(std::move(*one));
    }
    return compiled;
}

// `expand(root)` returns Result<std::vector<Path>, std::string>; an error gets the prefix
// "Declarative rule <id>: ".
template <typename Expand>
auto expand_compiled_rule_roots(std::span<const DeclarativeRootSource> roots, std::string_view id, Expand&& expand)
    -> Result<std::vector<typename std::invoke_result_t<Expand, const DeclarativeRootSource&>::value_type>,
              std::string> {
    using Paths = typename std::invoke_result_t<Expand, const DeclarativeRootSource&>::value_type;
    std::vector<Paths> expanded;
    expanded.reserve(roots.size());
    for (const auto& root : roots) {
        auto one = expand(root);
        if (!one) return Unexpected("Declarative rule " + std::string(id) + ": " + std::string(std::move(one).error()));
        expanded.push_back(std::move(*one));
    }
    return expanded;
}

// The names of a relative path or path key, split where `is_separator` says: leading, trailing
// and repeated separators give no empty names. Serves both path styles and keys as well as paths.
template <typename Char, typename IsSeparator>
std::vector<std::basic_string_view<Char>> split_relative_names(std::basic_string_view<Char> text,
                                                               IsSeparator&& is_separator) {
    std::vector<std::basic_string_view<Char>> names;
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > 0) names.push_back(text.substr(0, end));
        text.remove_prefix(end < text.size() ? end + 1 : end);
    }
    return names;
}

using PlatformPathKey = std::function<std::string(std::string_view)>;

// Components of a relative path (a Windows drive prefix, the root, ".", ".." or a name), each keyed
// by `platform_path_key`. Windows paths separate at "\" and "/", POSIX paths at "/" only. Nothing
// when a component is not valid UTF-8.
std::optional<std::vector<std::string>> relative_component_keys(PathKeyStyle style, std::string_view relative_path,
                                                                const PlatformPathKey& platform_path_key);

}  // namespace sorrelbay::core::cleanup::rules
