/*
 * Checks the helper folds used when compiling declarative cleanup rules. One expands a root source
 * into checked path shapes. Two compile applicability conditions and rule roots, stopping at the
 * first error. One splits relative names with a separator predicate the caller gives, and one
 * turns a relative path into per-component keys for Windows and POSIX styles. Each test builds its
 * inputs by hand and passes its own lambdas as the compile, expand and key steps, so no file
 * system is touched.
 */
#include "core/cleanup/rules/compile_folds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::core::cleanup::rules {
namespace {

// Unwraps the parse result directly, so every template text used in these tests must parse.
CheckedRootTemplate checked(std::string_view text) { return parse_root_template(text).value(); }

TEST(CompileFolds, RootShapes) {
    // A source with only a template text keeps its default kind and expands to exactly one shape,
    // the checked template itself.
    DeclarativeRootSource fixed;
    fixed.template_text = "${home}/.cache/blender";
    EXPECT_EQ(expand_root_shapes(fixed, checked(fixed.template_text)),
              std::vector<CheckedRootTemplate>{checked(fixed.template_text)});

    DeclarativeRootSource children;
    children.template_text = "${local_app_data}/Google/Chrome/User Data";
    // ChildDirectories yields one shape per suffix for the one child name. Each shape is the
    // template's segments, then a placeholder segment for the selected child, then the suffix's
    // segments.
    children.kind = DeclarativeRootKind::ChildDirectories;
    children.child_names = {"Default"};
    // Separators inside a suffix split it into segments, and the backslash counts too: "a\\b"
    // becomes "a" and "b" in the third shape.
    children.suffixes = {"Cache", "Service Worker/CacheStorage", "a\\b"};
    const auto shapes = expand_root_shapes(children, checked(children.template_text));
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].variable, ControlledVariable::LocalAppData);
    EXPECT_EQ(shapes[0].segments,
              (std::vector<std::string>{"Google", "Chrome", "User Data", "<selected-child>", "Cache"}));
    EXPECT_EQ(shapes[1].segments, (std::vector<std::string>{"Google", "Chrome", "User Data", "<selected-child>",
                                                            "Service Worker", "CacheStorage"}));
    EXPECT_EQ(shapes[2].segments,
              (std::vector<std::string>{"Google", "Chrome", "User Data", "<selected-child>", "a", "b"}));
}

// The middle PathExists condition is the one the compile lambda refuses, so the fold never reaches
// the third condition.
TEST(CompileFolds, ApplicabilityCompilesDeepCopiesAndStopsAtTheFirstError) {
    std::vector<DeclarativeApplicabilitySource> conditions;
    conditions.emplace_back(ApplicabilityKind::AnyRootExists);
    conditions.emplace_back(ApplicabilityKind::PathExists);
    conditions.back().template_text = "${bad}";
    conditions.emplace_back(ApplicabilityKind::AnyRootExists);
    int calls = 0;
    // The lambda takes each condition by value, and calls records how far the fold got before
    // stopping.
    auto compile = [&calls](DeclarativeApplicabilitySource condition, std::string_view id) -> Result<int, std::string> {
        ++calls;
        if (condition.kind == ApplicabilityKind::PathExists) {
            return Unexpected("failed to resolve an applicability path for rule " + std::string(id) + ": x");
        }
        return static_cast<int>(condition.kind);
    };
    auto compiled = compile_rule_applicability(conditions, "app.x", compile);
    ASSERT_FALSE(compiled.has_value());
    EXPECT_EQ(compiled.error(), "failed to resolve an applicability path for rule app.x: x");
    // Two calls: the first condition compiles and the second fails, so the third is never passed
    // to compile.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(conditions[1].template_text, "${bad}") << "the rule's own conditions stay untouched";

    // An empty span is a successful result holding an empty list, not an error.
    auto empty = compile_rule_applicability(std::span<const DeclarativeApplicabilitySource>{}, "app.x", compile);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(CompileFolds, ExpandedRootsCarryTheRulePrefix) {
    std::vector<DeclarativeRootSource> roots(3);
    roots[0].template_text = "${home}/a";
    roots[1].template_text = "${home}/b";
    roots[2].template_text = "${home}/c";
    auto expand = [](const DeclarativeRootSource& root) -> Result<std::vector<std::string>, std::string> {
        // Only the third root is refused. Its message comes back with "Declarative rule app.x: "
        // put in front of it.
        if (root.template_text == "${home}/c") return Unexpected(std::string("failed to enumerate dynamic root c: gone"));
        return std::vector<std::string>{root.template_text};
    };
    auto expanded = expand_compiled_rule_roots(roots, "app.x", expand);
    ASSERT_FALSE(expanded.has_value());
    EXPECT_EQ(expanded.error(), "Declarative rule app.x: failed to enumerate dynamic root c: gone");
    // Once the failing root is gone, each remaining root expands to one string, giving 2.
    roots.pop_back();
    EXPECT_EQ(expand_compiled_rule_roots(roots, "app.x", expand).value().size(), 2u);
}

TEST(CompileFolds, SplitRelativeNamesForBothStyles) {
    // Separator predicates: windows accepts both slashes on UTF-16 text, posix only the forward
    // slash, and windows_key only the backslash on narrow text.
    const auto windows = [](char16_t c) { return c == u'\\' || c == u'/'; };
    const auto posix = [](char c) { return c == '/'; };
    const auto windows_key = [](char c) { return c == '\\'; };
    using U16 = std::vector<std::u16string_view>;
    using U8 = std::vector<std::string_view>;
    // Runs of separators and a trailing separator produce no empty names, and letter case is kept,
    // so "a\\B//c\\" gives a, B, c.
    EXPECT_EQ(split_relative_names(std::u16string_view(u"a\\B//c\\"), windows), (U16{u"a", u"B", u"c"}));
    // A text made only of separators gives no names at all.
    EXPECT_EQ(split_relative_names(std::u16string_view(u"\\\\"), windows), U16{});
    EXPECT_EQ(split_relative_names(std::string_view("/x//y/"), posix), (U8{"x", "y"}));
    EXPECT_EQ(split_relative_names(std::string_view("a\\b/c"), posix), (U8{"a\\b", "c"}));  // a POSIX name may hold a backslash
    // With only the backslash as separator, a forward slash stays inside the name "a/b".
    EXPECT_EQ(split_relative_names(std::string_view("\\a/b\\c"), windows_key), (U8{"a/b", "c"}));
    EXPECT_EQ(split_relative_names(std::string_view(""), posix), U8{});
}

TEST(CompileFolds, RelativeComponentKeys) {
    // Key function that lowercases ASCII A to Z and leaves every other byte as it is.
    const PlatformPathKey lower = [](std::string_view text) {
        std::string key(text);
        for (char& c : key) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        return key;
    };
    using Keys = std::vector<std::string>;
    constexpr auto windows = PathKeyStyle::Windows;
    constexpr auto posix = PathKeyStyle::Posix;
    EXPECT_EQ(relative_component_keys(windows, "a\\B\\c", lower).value(), (Keys{"a", "b", "c"}));
    // Dot and dot-dot components are kept as keys, not resolved away.
    EXPECT_EQ(relative_component_keys(windows, "x/./../Y", lower).value(), (Keys{"x", ".", "..", "y"}));
    // The drive prefix becomes its own key "c:", followed by "\\" as a separate key before "dir".
    EXPECT_EQ(relative_component_keys(windows, "C:\\Dir", lower).value(), (Keys{"c:", "\\", "dir"}));
    // Empty input gives an empty key list, not an error.
    EXPECT_TRUE(relative_component_keys(windows, "", lower).value().empty());
    // The Windows style refuses this input, and the whole call fails rather than skipping the
    // component.
    EXPECT_FALSE(relative_component_keys(windows, "a\\\xff", lower).has_value());
    // A POSIX name may hold a backslash or a colon; only "/" separates.
    EXPECT_EQ(relative_component_keys(posix, "C:\\Dir/x", lower).value(), (Keys{"c:\\dir", "x"}));
    // A leading slash becomes a "/" key, and the doubled slash adds no empty key.
    EXPECT_EQ(relative_component_keys(posix, "/a//B", lower).value(), (Keys{"/", "a", "b"}));
    EXPECT_FALSE(relative_component_keys(posix, "a/caf\xe9", lower).has_value());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
