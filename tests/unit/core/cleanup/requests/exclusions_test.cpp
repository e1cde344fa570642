/*
 * Tests build_exclusion_policy and the path queries run on the CleanupExclusions it returns. Each
 * request text is trimmed of Unicode white space and must be absolute. More than 50 texts are
 * refused before any lookup. Existing paths are resolved to a link-free canonical form through a
 * PathGuardSource, missing ones are kept as written, and nested requests collapse to the outermost
 * root. Each outcome is checked both in the returned error and in the log lines caught by
 * LogCapture, and some tests swap in a fake PathGuardSource.
 */
#include "core/cleanup/requests/exclusions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/cleanup/requests/request_paths.hpp"
#include "base/utf.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "support/entry_facts.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using platform::EntryFacts;
using platform::IoError;
using platform::IoErrorKind;

// Goes through u8string so the text is UTF-8 whatever the native path encoding is.
std::string text_of(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Where the sandbox lies below a mount or a link, the guard refuses every path in it.
#define SKIP_UNLESS_GUARD_ACCEPTS(dir)                                                           \
    do {                                                                                        \
        if (!ensure_root_has_no_links(dir)) GTEST_SKIP() << "the sandbox is not link-free here"; \
    } while (false)

// Returns a default CoreError when the build wrongly succeeds. The EXPECT already records the
// failure, and error() is never read from a successful result.
CoreError build_failure(const std::vector<std::string>& texts) {
    auto policy = build_exclusion_policy(texts);
    EXPECT_FALSE(policy);
    return policy ? CoreError() : policy.error();
}

// ---- limits and texts ----

TEST(ExclusionPolicy, FiftyPathsAreAcceptedAndFiftyOneRefusedBeforeAnyLook) {
    test::TempDir dir;
    std::vector<std::string> texts;
    // Missing paths are allowed, so fifty nonexistent directories still make a policy.
    for (int i = 0; i < 50; ++i) texts.push_back(text_of(dir.path() / ("missing-" + std::to_string(i))));
    auto policy = build_exclusion_policy(texts);
    ASSERT_TRUE(policy) << policy.error().message;
    EXPECT_EQ(policy->roots.size(), 50u);

    texts.push_back(text_of(dir.path() / "one-more"));
    std::set<fs::path> asked;
    // Wraps the system guard so every canonicalize call is recorded. An empty set afterwards
    // proves the count limit is checked before any path is resolved.
    PathGuardSource watching = system_path_guard_source();
    watching.canonicalize = [&](const fs::path& p) -> Result<fs::path, IoError> {
        asked.insert(p);
        return platform::canonicalize_path(p);
    };
    test::LogCapture capture("warn");
    auto refused = build_exclusion_policy(texts, watching);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kTooManyExclusionPaths);
    EXPECT_EQ(refused.error().code, CoreErrorCode::InvalidRequest);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(capture.matching({"cleanup_exclusion_rejected requested_count=51 limit=50 reason=tooManyPaths "
                                "outcome=blocked"})
                  .size(),
              1u);
}

TEST(ExclusionPolicy, EmptyListGivesEmptyPolicyAndLogsZeroCounts) {
    test::LogCapture capture("info");
    // An empty request is valid and still logs a resolved line with zero counts.
    auto policy = build_exclusion_policy({});
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->empty());
    EXPECT_EQ(capture.matching({"cleanup_exclusions_resolved requested_count=0 protected_root_count=0 "
                                "unavailable_count=0"})
                  .size(),
              1u);
}

TEST(ExclusionPolicy, BlankAndRelativeTextsAreRefused) {
    test::LogCapture capture("warn");
    // The first three texts trim to nothing. The Windows-only texts are drive-relative or
    // root-relative, and the POSIX-only text has no leading slash, so none of them is absolute.
    for (const std::string text : {"", "   ", "\t\u3000\n", "cache/keep", "cache\\keep", "./x",
#if defined(_WIN32)
                                   "C:keep", "\\keep",
#else
                                   "C:\\keep",
#endif
         }) {
        const CoreError error = build_failure({text});
        EXPECT_EQ(error.message, kExclusionNotAbsolute) << text;
        EXPECT_EQ(error.code, CoreErrorCode::InvalidRequest) << text;
    }
    // The logged path is the trimmed one.
    EXPECT_EQ(capture.matching({"cleanup_exclusion_rejected path=\"\" reason=emptyOrNotAbsolute outcome=blocked"}).size(),
              3u);
    EXPECT_EQ(capture.matching({"cleanup_exclusion_rejected path=\"cache/keep\" reason=emptyOrNotAbsolute"}).size(), 1u);
    // The first failure ends the build, whatever follows.
    test::TempDir dir;
    // The first text is a valid directory; the second fails, and the third is never reached.
    EXPECT_EQ(build_failure({text_of(dir.path()), "relative", "also relative"}).message, kExclusionNotAbsolute);
}

TEST(ExclusionPolicy, MissingPathStaysInItsTrimmedRequestedForm) {
    test::TempDir dir;
    const fs::path missing = dir.path() / "gone" / "Keep";
    test::LogCapture capture("info");
    // Unicode white space around the text: a no-break space before, an ideographic space after.
    auto policy = build_exclusion_policy({"\xC2\xA0 " + text_of(missing) + "\t\xE3\x80\x80"});
    ASSERT_TRUE(policy) << policy.error().message;
    ASSERT_EQ(policy->roots.size(), 1u);
    // The stored root is the trimmed path itself, not a canonical form, since nothing exists to
    // resolve.
    EXPECT_EQ(policy->roots[0], missing);
    EXPECT_TRUE(policy->derived_roots.empty());
    // An unavailable path is logged as retained, not blocked.
    EXPECT_EQ(capture.matching({"cleanup_exclusion_unavailable path=", "outcome=retained_if_restored"}).size(), 1u);
    EXPECT_EQ(capture.matching({"cleanup_exclusions_resolved requested_count=1 protected_root_count=1 "
                                "unavailable_count=1"})
                  .size(),
              1u);
    // A directory restored later at that place is still excluded.
    EXPECT_TRUE(path_within_exclusions(*policy, missing / "x"));
}

// ---- real directories ----

TEST(ExclusionPolicyOnDisk, ExistingDirectoryBecomesItsCanonicalForm) {
    test::TempDir dir;
    SKIP_UNLESS_GUARD_ACCEPTS(dir.path());
    fs::create_directories(dir.path() / "Data" / "Keep");
    // The expected root comes from the same link-free resolver the policy uses.
    auto canonical = resolve_link_free_path(dir.path() / "Data");
    ASSERT_TRUE(canonical);

    // Two ways of writing one directory collapse to one root.
    auto policy = build_exclusion_policy({"  " + text_of(dir.path() / "Data") + "  ",
                                          text_of(dir.path() / "." / "Data" / "")});
    ASSERT_TRUE(policy) << policy.error().message;
    EXPECT_EQ(policy->roots, std::vector<fs::path>{*canonical});
}

TEST(ExclusionPolicyOnDisk, NestedRequestsKeepTheOutermostInEitherOrder) {
    test::TempDir dir;
    SKIP_UNLESS_GUARD_ACCEPTS(dir.path());
    fs::create_directories(dir.path() / "Data" / "Keep");
    fs::create_directories(dir.path() / "Other");
    const fs::path data = *resolve_link_free_path(dir.path() / "Data");
    const fs::path other = *resolve_link_free_path(dir.path() / "Other");
    const std::string keep_text = text_of(dir.path() / "Data" / "Keep");
    const std::string data_text = text_of(dir.path() / "Data");
    const std::string other_text = text_of(dir.path() / "Other");

    auto inner_first = build_exclusion_policy({keep_text, other_text, data_text});
    ASSERT_TRUE(inner_first) << inner_first.error().message;
    // Keep is stored first and Other next. When Data arrives it removes Keep, which lies inside
    // it, and is appended.
    EXPECT_EQ(inner_first->roots, (std::vector<fs::path>{other, data}));  // Data replaced Keep, appended last

    auto outer_first = build_exclusion_policy({data_text, keep_text, other_text});
    ASSERT_TRUE(outer_first) << outer_first.error().message;
    // Keep arrives after Data and lies inside it, so it is never added.
    EXPECT_EQ(outer_first->roots, (std::vector<fs::path>{data, other}));  // Keep dropped
}

TEST(ExclusionPolicyOnDisk, ExistingFileIsNotADirectory) {
    test::TempDir dir;
    SKIP_UNLESS_GUARD_ACCEPTS(dir.path());
    test::write_file(dir.path() / "file.txt", "x");
    test::LogCapture capture("warn");
    // An existing file is refused, not kept as a missing directory would be.
    const CoreError error = build_failure({text_of(dir.path() / "file.txt")});
    EXPECT_EQ(error.message, kExclusionNotDirectory);
    EXPECT_EQ(error.code, CoreErrorCode::InvalidRequest);
    EXPECT_EQ(capture.matching({"reason=notDirectory outcome=blocked"}).size(), 1u);
}

#if !defined(_WIN32)

TEST(ExclusionPolicyOnDisk, PathThatCannotBeInspectedIsAStorageFailure) {
    test::TempDir dir;
    test::write_file(dir.path() / "file.txt", "x");
    // A lookup through a regular file fails, unlike a lookup of a path that does not exist.
    const fs::path below_file = dir.path() / "file.txt" / "sub";
    test::LogCapture capture("warn");
    const CoreError error = build_failure({text_of(below_file)});
    // An inspection failure reports Unavailable instead of InvalidRequest.
    EXPECT_EQ(error.code, CoreErrorCode::Unavailable);
    // The message is the prefix, the quoted requested path, ": " and then the underlying error
    // text.
    const std::string expected_prefix = std::string(kExclusionInspectFailedPrefix) + "\"" + text_of(below_file) + "\": ";
    EXPECT_EQ(error.message.rfind(expected_prefix, 0), 0u) << error.message;
    EXPECT_EQ(capture.matching({"reason=inspectFailed error=\"", "outcome=blocked"}).size(), 1u);
}

TEST(ExclusionPolicyOnDisk, ExclusionReachedThroughASymlinkIsRefusedNotFollowed) {
    test::TempDir dir;
    SKIP_UNLESS_GUARD_ACCEPTS(dir.path());
    const fs::path real = dir.path() / "real";
    fs::create_directories(real / "inner");
    fs::create_directory_symlink(real, dir.path() / "link");
    fs::create_directory_symlink(real / "inner", real / "inner-link");

    // The three paths are the link itself, a path that passes through the link, and a link inside
    // the real directory.
    for (const fs::path& through : {dir.path() / "link", dir.path() / "link" / "inner", real / "inner-link"}) {
        test::LogCapture capture("warn");
        const CoreError error = build_failure({text_of(through)});
        EXPECT_EQ(error.message, kPathContainsLink) << through;
        EXPECT_EQ(error.code, CoreErrorCode::InvalidRequest) << through;
        EXPECT_EQ(capture.matching({"reason=canonicalizeFailed error=\"path contains a link or reparse point\""}).size(),
                  1u)
            << through;
    }
    // The link's target itself is a plain directory and is accepted.
    auto policy = build_exclusion_policy({text_of(real / "inner")});
    ASSERT_TRUE(policy) << policy.error().message;
}

TEST(ExclusionPolicyOnDisk, DanglingSymlinkCountsAsMissingAndIsKeptAsWritten) {
    test::TempDir dir;
    fs::create_directory_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    // No guard skip is needed here, because a dangling link is treated as missing and is never
    // canonicalized.
    auto policy = build_exclusion_policy({text_of(dir.path() / "dangling")});
    ASSERT_TRUE(policy) << policy.error().message;
    // The link path is kept as written, not resolved to its target.
    EXPECT_EQ(policy->roots, std::vector<fs::path>{dir.path() / "dangling"});
}

#endif

// ---- the guard's refusal on both targets, with an injected junction ----

TEST(ExclusionPolicy, JunctionOnTheWayFailsWithTheGuardMessage) {
#if defined(_WIN32)
    const fs::path root = L"C:\\";
    const fs::path junction = L"C:\\Data";
    const std::string text = "C:\\Data\\Keep";
#else
    const fs::path root = "/";
    const fs::path junction = "/Data";
    const std::string text = "/Data/Keep";
#endif
    const fs::path keep = path_from_request_text(text);
    // In the fake guard, the current directory is the root, canonicalize returns the path
    // unchanged, and only the junction carries the reparse-point attribute. The refusal can then
    // come only from the guard's look at each directory on the way down.
    PathGuardSource fake;
    fake.current_directory = [&]() -> Result<fs::path, IoError> { return root; };
    fake.canonicalize = [&](const fs::path& p) -> Result<fs::path, IoError> { return p; };
    fake.entry_facts = [&](const fs::path& p) -> Result<EntryFacts, IoError> {
        std::uint32_t attributes = platform::kAttributeDirectory;
        if (p == junction) attributes |= platform::kAttributeReparsePoint;
        return test::entry_facts_of(attributes, std::nullopt, std::nullopt);
    };
    auto refused = build_exclusion_policy({text}, fake);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kPathContainsLink);
    EXPECT_EQ(refused.error().code, CoreErrorCode::InvalidRequest);

    // Without the junction the same path is accepted.
    fake.entry_facts = [](const fs::path&) -> Result<EntryFacts, IoError> {
        return test::entry_facts_of(platform::kAttributeDirectory, std::nullopt, std::nullopt);
    };
    auto accepted = build_exclusion_policy({text}, fake);
    ASSERT_TRUE(accepted) << accepted.error().message;
    // With canonicalize returning the path unchanged, the accepted root equals the converted
    // request text.
    EXPECT_EQ(accepted->roots, std::vector<fs::path>{keep});
}

// ---- tests on a built policy ----

TEST(ExclusionTests, ExcludedAndOverlappingPaths) {
#if defined(_WIN32)
    const CleanupExclusions policy{{L"D:\\Data"}, {}};
    const std::vector<std::pair<std::string, std::pair<bool, bool>>> cases = {
        {"D:\\Data", {true, true}},          {"D:\\Data\\x", {true, true}}, {"d:\\DATA\\X\\y", {true, true}},
        {"D:\\", {false, true}},             {"D:\\Dat", {false, false}},   {"D:\\Data2", {false, false}},
        {"\\\\?\\D:\\data\\x", {true, true}}, {"E:\\Data", {false, false}},
    };
#else
    // POSIX matching is case-sensitive, so /d/data/x neither lies within nor overlaps the root.
    // Ancestors such as /d and / overlap without lying within, and a trailing slash still matches.
    const CleanupExclusions policy{{"/d/Data"}, {}};
    const std::vector<std::pair<std::string, std::pair<bool, bool>>> cases = {
        {"/d/Data", {true, true}}, {"/d/Data/x", {true, true}},  {"/d/data/x", {false, false}},
        {"/d", {false, true}},     {"/", {false, true}},         {"/d/Dat", {false, false}},
        {"/d/Data2", {false, false}}, {"/d/Data/", {true, true}},
    };
#endif
    for (const auto& [text, expected] : cases) {
        const fs::path probe = path_from_request_text(text);
        EXPECT_EQ(path_within_exclusions(policy, probe), expected.first) << text;
        EXPECT_EQ(path_overlaps_exclusions(policy, probe), expected.second) << text;
    }
    // A default-constructed policy excludes nothing.
    EXPECT_FALSE(path_within_exclusions(CleanupExclusions{}, path_from_request_text(cases[0].first)));
    // Derived roots are consulted too.
    const CleanupExclusions derived{{}, policy.roots};
    EXPECT_TRUE(path_within_exclusions(derived, path_from_request_text(cases[1].first)));
}

TEST(ExclusionTests, KeepOutermostHelpers) {
#if defined(_WIN32)
    std::vector<fs::path> list = {L"C:\\a", L"C:\\a\\b", L"C:\\c"};
    // On Windows the comparison ignores case, so C:\A removes both C:\a and C:\a\b.
    retain_paths_not_within(list, L"C:\\A");
    EXPECT_EQ(list, std::vector<fs::path>{L"C:\\c"});
#else
    std::vector<fs::path> list = {"/a", "/a/b", "/c", "/A"};
    // On POSIX /A differs from /a and survives.
    retain_paths_not_within(list, "/a");
    EXPECT_EQ(list, (std::vector<fs::path>{"/c", "/A"}));
    add_outermost_path(list, "/c/d");
    // Whatever adding /c/d left in the list, adding / replaces every entry below it.
    add_outermost_path(list, "/");
    EXPECT_EQ(list, std::vector<fs::path>{"/"});
#endif
    // Relative paths yield no expansions.
    EXPECT_TRUE(collect_exclusion_root_expansions({fs::path("x"), fs::path("y")}).empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
