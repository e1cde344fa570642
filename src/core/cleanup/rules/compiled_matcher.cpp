/*
 * Maps declarative matcher sources onto compiled matcher nodes and works out how deep a compiled
 * tree can reach. compile_declarative_matcher recurses through a source's listed items and its
 * single item. It copies the values and puts the one numeric parameter of the age, size and depth
 * kinds into `number`. matcher_depth_limit walks the compiled tree to find the deepest relative
 * depth at which it can still accept an entry.
 */
#include "core/cleanup/rules/compiled_matcher.hpp"

#include <algorithm>

namespace sorrelbay::core::cleanup::rules {

std::string_view compiled_matcher_kind_name(CompiledMatcherKind kind) noexcept {
    // Indexes the name table by the enum's value; enumerators 0 to 13 line up with the 14 names in
    // order.
    return kCompiledMatcherKindNames[static_cast<std::size_t>(kind)];
}

CompiledMatcher compile_declarative_matcher(const DeclarativeMatcherSource& source) {
    CompiledMatcher out;
    // The switch has no default, so a source kind outside these cases leaves out.kind at its All
    // default.
    switch (source.kind) {
        case MatcherKind::All: out.kind = CompiledMatcherKind::All; break;
        case MatcherKind::NameEquals: out.kind = CompiledMatcherKind::NameEquals; break;
        case MatcherKind::NameGlob: out.kind = CompiledMatcherKind::NameGlob; break;
        case MatcherKind::ExtensionIn: out.kind = CompiledMatcherKind::ExtensionIn; break;
        case MatcherKind::PathSegmentIn: out.kind = CompiledMatcherKind::PathSegmentIn; break;
        case MatcherKind::OlderThan:
            out.kind = CompiledMatcherKind::OlderThanDays;
            out.number = source.days;
            break;
        case MatcherKind::LargerThan:
            out.kind = CompiledMatcherKind::LargerThanBytes;
            out.number = source.bytes;
            break;
        case MatcherKind::SmallerThan:
            out.kind = CompiledMatcherKind::SmallerThanBytes;
            out.number = source.bytes;
            break;
        case MatcherKind::MaxDepth:
            out.kind = CompiledMatcherKind::MaxDepth;
            out.number = source.depth;
            break;
        case MatcherKind::AllOf: out.kind = CompiledMatcherKind::AllOf; break;
        case MatcherKind::AnyOf: out.kind = CompiledMatcherKind::AnyOf; break;
        case MatcherKind::Not: out.kind = CompiledMatcherKind::Not; break;
    }
    // Values are copied for every kind, including kinds that never read them.
    out.values = source.values;
    // The single `item` is appended after any listed items, and the reserve counts it in.
    out.items.reserve(source.items.size() + (source.item ? 1 : 0));
    for (const auto& item : source.items) out.items.push_back(compile_declarative_matcher(item));
    if (source.item) out.items.push_back(compile_declarative_matcher(*source.item));
    return out;
}

std::optional<std::uint64_t> matcher_depth_limit(const CompiledMatcher& matcher) {
    switch (matcher.kind) {
        case CompiledMatcherKind::MaxDepth: return matcher.number;
        case CompiledMatcherKind::AllOf: {
            // All-of is as deep as its tightest limited child, and children without a limit are
            // ignored. For example, max-depth 3, max-depth 5 and a name test give 3; with no
            // limited child the result is none.
            std::optional<std::uint64_t> smallest;
            for (const auto& item : matcher.items) {
                if (const auto limit = matcher_depth_limit(item)) smallest = smallest ? std::min(*smallest, *limit) : *limit;
            }
            return smallest;
        }
        case CompiledMatcherKind::AnyOf: {
            // Any-of is bounded only when every child is, and then the largest limit wins:
            // children limited to 2 and 4 give 4. A single unlimited child, or an empty list,
            // gives none.
            if (matcher.items.empty()) return std::nullopt;
            std::uint64_t largest = 0;
            for (const auto& item : matcher.items) {
                const auto limit = matcher_depth_limit(item);
                if (!limit) return std::nullopt;
                largest = std::max(largest, *limit);
            }
            return largest;
        }
        // Not and every leaf other than max-depth impose no limit, so a max-depth nested under not
        // is not counted.
        default: return std::nullopt;
    }
}

}  // namespace sorrelbay::core::cleanup::rules
