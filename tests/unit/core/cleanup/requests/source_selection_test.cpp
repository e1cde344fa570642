/*
 * Tests the request-side source selections. validate_source_selections checks a list of per-rule
 * path selections against the set of selected rule identifiers and builds a map of SourceFilter
 * entries. find_source_selection_for_rule, source_filter_admits_path and the check_selected_*
 * helpers then read that map. Paths are built under a platform root, so the same cases run on
 * Windows and POSIX, and errors are compared against the k* text constants. The file also covers
 * source_path_for_entry and the Windows and POSIX absolute-path checks from request_paths.
 */
#include "core/cleanup/requests/source_selection.hpp"

#include <gtest/gtest.h>

#include "core/cleanup/requests/request_paths.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// The Windows root carries a drive letter and separator, so it counts as absolute there.
const std::string kRoot = "C:\\R";
const std::string kSep = "\\";
#else
const std::string kRoot = "/R";
const std::string kSep = "/";
#endif

// Appends rest to kRoot and turns each '/' into the platform separator; for example
// under("/sub/x") gives "C:\R\sub\x" on Windows and "/R/sub/x" elsewhere.
std::string under(std::string_view rest) {
    std::string out = kRoot;
    for (const char c : rest) {
        if (c == '/') {
            out += kSep;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

using Ids = std::set<std::string>;

// The mode defaults to Include, so most cases only name the rule and its paths.
SourceSelection select(std::string rule, std::vector<std::string> paths,
                       SourceSelectionMode mode = SourceSelectionMode::Include) {
    return SourceSelection{std::move(rule), std::move(paths), mode};
}

// Reduces a validation result to "ok" or its error text, so each case compares one string.
std::string failure(const Ids& ids, const std::vector<SourceSelection>& selections) {
    auto result = validate_source_selections(ids, selections);
    return result ? std::string("ok") : result.error();
}

TEST(SourceSelectionLimits, SelectionCountIsCheckedBeforeAnySelection) {
    Ids ids;
    std::vector<SourceSelection> selections;
    // Each of the 256 selections names its own selected rule, so the only thing that can fail is
    // the count; 256 is still accepted.
    for (int i = 0; i < 256; ++i) {
        const std::string id = "rule." + std::to_string(i);
        ids.insert(id);
        selections.push_back(select(id, {under("/a")}));
    }
    EXPECT_EQ(failure(ids, selections), "ok");
    // The 257th refers to an unselected rule, but the count is refused first.
    selections.push_back(select("not.selected", {"relative"}));
    EXPECT_EQ(failure(ids, selections), kTooManySourceSelections);
}

TEST(SourceSelectionLimits, PathTotalCrossesTheLimitAtTheSelectionThatCrossesIt) {
    // Makes n distinct absolute paths under the root, named stem0, stem1 and so on.
    auto paths = [](int n, std::string_view stem) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(under("/" + std::string(stem) + std::to_string(i)));
        return out;
    };
    const Ids ids = {"a", "b"};
    // 4000 + 96 = 4096 paths in total is still accepted, so the path total limit sits at 4096.
    EXPECT_EQ(failure(ids, {select("a", paths(4000, "x")), select("b", paths(96, "y"))}), "ok");
    // One more path: the limit fails before the crossing selection's paths are examined, so its
    // relative path is never reported.
    auto crossing = paths(97, "y");
    crossing.back() = "relative";
    EXPECT_EQ(failure(ids, {select("a", paths(4000, "x")), select("b", crossing)}), kTooManySourcePaths);
    // A bad path in a selection before the limit is reported as such.
    auto early = paths(10, "x");
    early.front() = "relative";
    // The first selection has only 10 paths, so its relative path is checked and reported before
    // the running total reaches 10 + 5000.
    EXPECT_EQ(failure(ids, {select("a", early), select("b", paths(5000, "y"))}), kSourcePathsNotUniqueAbsolute);
}

TEST(SourceSelectionValidation, FirstFailureWinsPerSelection) {
    // One table row holds a label, the selected rule identifiers, the selections, and the expected
    // "ok" or error text.
    struct Case {
        const char* name;
        Ids ids;
        std::vector<SourceSelection> selections;
        std::string expected;
    };
    // Where a row could fail two ways, as in "unselected before duplicate", the expected text
    // shows which check the validator reaches first. Rule identifiers match case-sensitively, as
    // "A" against "a" shows. A trailing separator names the same place on every platform, but
    // letter case only does so on Windows.
    const std::vector<Case> cases = {
        {"empty list", {}, {}, "ok"},
        {"no rule selected", {}, {select("a", {under("/x")})}, std::string(kSelectionOfUnselectedRule)},
        {"unselected rule", {"a"}, {select("A", {under("/x")})}, std::string(kSelectionOfUnselectedRule)},
        {"no paths", {"a"}, {select("a", {})}, std::string(kSelectionWithoutPaths)},
        {"relative", {"a"}, {select("a", {"cache"})}, std::string(kSourcePathsNotUniqueAbsolute)},
        {"empty text", {"a"}, {select("a", {""})}, std::string(kSourcePathsNotUniqueAbsolute)},
        {"same path twice", {"a"}, {select("a", {under("/x"), under("/x")})}, std::string(kSourcePathsNotUniqueAbsolute)},
        {"same place, trailing separator", {"a"}, {select("a", {under("/x"), under("/x/")})},
         std::string(kSourcePathsNotUniqueAbsolute)},
        {"two selections for a rule", {"a"}, {select("a", {under("/x")}), select("a", {under("/y")}, SourceSelectionMode::Exclude)},
         std::string(kDuplicateSourceSelections)},
        {"unselected before duplicate", {"a"}, {select("a", {under("/x")}), select("b", {})},
         std::string(kSelectionOfUnselectedRule)},
#if defined(_WIN32)
        {"letter case only", {"a"}, {select("a", {"C:\\Cache", "c:\\cache"})}, std::string(kSourcePathsNotUniqueAbsolute)},
        {"drive relative", {"a"}, {select("a", {"C:x"})}, std::string(kSourcePathsNotUniqueAbsolute)},
        {"rooted without drive", {"a"}, {select("a", {"\\x"})}, std::string(kSourcePathsNotUniqueAbsolute)},
        {"unc", {"a"}, {select("a", {"\\\\server\\share\\x"})}, "ok"},
#else
        // Linux paths are byte-exact: letter case makes another place.
        {"letter case only", {"a"}, {select("a", {"/Cache", "/cache"})}, "ok"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.ids, c.selections), c.expected) << c.name;
    }
}

TEST(SourceSelectionValidation, MapHoldsKeysAndModePerRule) {
    auto map = validate_source_selections(
        {"a", "b", "c"}, {select("a", {under("/x"), under("/y")}), select("b", {under("/z")}, SourceSelectionMode::Exclude)});
    ASSERT_TRUE(map) << map.error();
    // Only the two rules that have selections get entries; rule c is selected but has none.
    ASSERT_EQ(map->size(), 2u);
    const SourceFilter* a = find_source_selection_for_rule(*map, "a");
    ASSERT_NE(a, nullptr);
    // Include mode becomes exclude == false, and the two distinct paths give two keys.
    EXPECT_FALSE(a->exclude);
    EXPECT_EQ(a->keys.size(), 2u);
    const SourceFilter* b = find_source_selection_for_rule(*map, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->exclude);
    EXPECT_EQ(find_source_selection_for_rule(*map, "c"), nullptr);
    EXPECT_EQ(find_source_selection_for_rule(*map, "A"), nullptr);  // identifiers match exactly
}

TEST(SourceFilterAdmits, ExactKeyMembershipWithoutPrefixes) {
    auto map = validate_source_selections({"in", "out"}, {select("in", {under("/sub")}),
                                                          select("out", {under("/sub")}, SourceSelectionMode::Exclude)});
    ASSERT_TRUE(map);
    const SourceFilter& include = *find_source_selection_for_rule(*map, "in");
    const SourceFilter& exclude = *find_source_selection_for_rule(*map, "out");

    // An include filter admits exactly its listed paths, ignoring a trailing separator, and not
    // the paths below them; the exclude filter admits the reverse.
    EXPECT_TRUE(source_filter_admits_path(include, path_from_request_text(under("/sub"))));
    EXPECT_TRUE(source_filter_admits_path(include, path_from_request_text(under("/sub/"))));
    EXPECT_FALSE(source_filter_admits_path(include, path_from_request_text(under("/sub/x"))));
    EXPECT_FALSE(source_filter_admits_path(include, path_from_request_text(under("/other"))));
    EXPECT_FALSE(source_filter_admits_path(exclude, path_from_request_text(under("/sub"))));
    EXPECT_TRUE(source_filter_admits_path(exclude, path_from_request_text(under("/sub/x"))));
    EXPECT_TRUE(source_filter_admits_path(exclude, path_from_request_text(under("/other"))));
#if defined(_WIN32)
    EXPECT_TRUE(source_filter_admits_path(include, fs::path(L"C:\\r\\SUB")));
    EXPECT_TRUE(source_filter_admits_path(include, fs::path(L"\\\\?\\C:\\R\\sub")));
#else
    // POSIX keys are byte-exact, so a different letter case is a different path.
    EXPECT_FALSE(source_filter_admits_path(include, fs::path("/R/SUB")));
#endif
}

TEST(SourcePathForEntry, MapsToRootOrTopLevelFolder) {
    const fs::path root = path_from_request_text(kRoot);
    struct Case {
        std::string entry;
        std::string source;
    };
    // An entry lying directly in the root, outside it, or equal to it maps to the root. Any other
    // entry maps to the root plus the entry's first component below it, so sub/x/y.bin gives sub.
    const std::vector<Case> cases = {
        {under("/a.txt"), kRoot},
        {under("/sub/x/y.bin"), under("/sub")},
        {under("/sub/x"), under("/sub")},
        {kRoot, kRoot},
#if defined(_WIN32)
        {"C:\\Other\\a\\b", kRoot},
        // The component keeps the entry's spelling; the root keeps its own.
        {"c:\\r\\SUB\\x", under("/SUB")},
#else
        {"/Other/a/b", kRoot},
        {"/r/sub/x", kRoot},  // another place on linux
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(source_path_for_entry(root, path_from_request_text(c.entry)), path_from_request_text(c.source))
            << c.entry;
    }
    // No doubled separator after a root that ends with one.
    EXPECT_EQ(source_path_for_entry(path_from_request_text(kRoot + kSep), path_from_request_text(under("/sub/x"))),
              path_from_request_text(under("/sub")));
}

TEST(SelectedSourceCheck, EveryNamedSourceMustStillExistInEitherMode) {
    auto map = validate_source_selections({"in", "out"}, {select("in", {under("/a"), under("/b")}),
                                                          select("out", {under("/a")}, SourceSelectionMode::Exclude)});
    ASSERT_TRUE(map);
    const SourceFilter& include = *find_source_selection_for_rule(*map, "in");
    const SourceFilter& exclude = *find_source_selection_for_rule(*map, "out");
    const std::vector<fs::path> both = {path_from_request_text(under("/a")), path_from_request_text(under("/b/")),
                                        path_from_request_text(under("/c"))};
    const std::vector<fs::path> only_b = {path_from_request_text(under("/b"))};

    // Both modes pass when every listed source is among the present paths. The extra /c does not
    // matter, and /b/ matches the listed /b.
    EXPECT_TRUE(check_selected_rule_sources(include, both));
    EXPECT_TRUE(check_selected_rule_sources(exclude, both));
    // With /a missing, the include filter and the exclude filter fail with the same error, so the
    // check does not depend on the mode.
    auto gone = check_selected_rule_sources(include, only_b);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), kSelectedSourceUnavailable);
    auto gone_excluded = check_selected_rule_sources(exclude, only_b);
    ASSERT_FALSE(gone_excluded);
    EXPECT_EQ(gone_excluded.error(), kSelectedSourceUnavailable);

    // The cleaners' members read their candidates' paths.
    struct Candidate {
        // Gives the cleaner-specific checks the path and bytes members they read from each
        // candidate.
        fs::path path;
        std::uint64_t bytes = 0;
    };
    EXPECT_TRUE(check_selected_ai_model_sources(include, std::vector<Candidate>{{both[0], 1}, {both[1], 2}}));
    // Only /a is offered here, so the include filter's /b is missing and the check fails.
    EXPECT_FALSE(check_selected_rust_toolchain_sources(include, std::vector<Candidate>{{both[0], 1}}));
}

TEST(RequestPaths, AbsoluteInTheWindowsAndPosixSense) {
    for (const char* text : {"C:\\x", "c:/x", "C:\\", "\\\\server\\share\\x", "\\\\?\\C:\\x", "\\\\.\\pipe\\x"}) {
        EXPECT_TRUE(is_windows_absolute_path_text(text)) << text;
    }
    for (const char* text : {"C:x", "C:", "\\x", "/x", "x\\y", "", "."}) {
        EXPECT_FALSE(is_windows_absolute_path_text(text)) << text;
    }
    // POSIX absolute means a leading slash, so Windows drive text counts as relative here.
    EXPECT_TRUE(is_posix_absolute_path_text("/x"));
    EXPECT_TRUE(is_posix_absolute_path_text("/"));
    EXPECT_FALSE(is_posix_absolute_path_text("x/y"));
    EXPECT_FALSE(is_posix_absolute_path_text("C:\\x"));
    EXPECT_FALSE(is_posix_absolute_path_text(""));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
