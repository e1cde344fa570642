// Root templates against a fixture environment, with the failure texts for missing variables, and
// child-directory roots expanded from real listings.

#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "support/log_capture.hpp"
#include "core/cleanup/rules/root_resolution.hpp"
#include "core/shared/path_guard.hpp"
#include "support/sandbox.hpp"
#if !defined(_WIN32)
#include "support/scoped_mount.hpp"
#endif

namespace sorrelbay::core::cleanup::rules {
namespace {

// Each case builds its expected path from the fixture's own variable values, so the test follows
// whatever the fixture sets. The ASSERT stops at the first template that fails and prints its
// error text.
TEST(RootTemplates, ResolveAgainstTheWindowsVariables) {
    // With no platform argument, the fixture behaves as Windows here; the next test shows this
    // through its "not available on Windows" texts.
    fixtures::FixtureEnvironment fixture;
    const RootEnvironment environment = fixture.environment();
    struct Case {
        const char* text;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"${home}/.cache/ruff", fixture.at("USERPROFILE") / ".cache" / "ruff"},
        {"${home}", fixture.at("USERPROFILE")},
        {"${temp}", fixture.temp()},
        {"${local_app_data}/NVIDIA Corporation/NV_Cache", fixture.at("LOCALAPPDATA") / "NVIDIA Corporation" / "NV_Cache"},
        {"${roaming_app_data}/Code", fixture.at("APPDATA") / "Code"},
        {"${system_root}/Temp", fixture.at("SystemRoot") / "Temp"},
        {"${program_files}/App", fixture.at("ProgramFiles") / "App"},
        {"${program_data}/Microsoft/Windows/WER/Temp", fixture.at("PROGRAMDATA") / "Microsoft" / "Windows" / "WER" / "Temp"},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_root_template(environment, c.text);
        ASSERT_TRUE(resolved.has_value()) << c.text << ": " << resolved.error();
        EXPECT_EQ(*resolved, c.expected) << c.text;
    }
}

// Each case builds a fresh fixture, so a set or remove in one case cannot leak into the next. An
// unset, relative or empty USERPROFILE all give the same home text, while the other controlled
// variables name themselves in their text. The HOME rows fail on platform or parse rules, whatever
// HOME holds.
TEST(RootTemplates, MissingVariablesGiveTheirTexts) {
    struct Case {
        const char* text;
        const char* variable;                        // changed in the fixture
        std::optional<std::filesystem::path> value;  // none: unset
        const char* expected;
    };
    const Case cases[] = {
        {"${home}/x", "USERPROFILE", std::nullopt, "failed to resolve the current user's home directory"},
        {"${home}/x", "USERPROFILE", std::filesystem::path("Users/a"), "failed to resolve the current user's home directory"},
        {"${home}/x", "USERPROFILE", std::filesystem::path(), "failed to resolve the current user's home directory"},
        {"${local_app_data}/x", "LOCALAPPDATA", std::nullopt,
         "failed to resolve controlled system path variable LOCALAPPDATA"},
        {"${roaming_app_data}/x", "APPDATA", std::filesystem::path("rel"),
         "failed to resolve controlled system path variable APPDATA"},
        {"${system_root}/x", "SystemRoot", std::nullopt, "failed to resolve controlled system path variable SystemRoot"},
        {"${program_files}/x", "ProgramFiles", std::filesystem::path(),
         "failed to resolve controlled system path variable ProgramFiles"},
        {"${program_data}/x", "PROGRAMDATA", std::nullopt,
         "failed to resolve controlled system path variable PROGRAMDATA"},
        {"${user_library}/Caches", "HOME", std::nullopt, "variable ${user_library} is not available on Windows"},
        {"${application_support}/x", "HOME", std::nullopt,
         "variable ${application_support} is not available on Windows"},
        {"${darwin_user_cache}/x", "HOME", std::nullopt, "variable ${darwin_user_cache} is not available on Windows"},
        {"${Home}/x", "HOME", std::nullopt, "root template uses an unauthorized variable: Home"},
        {"${home}\\x", "HOME", std::nullopt, "root templates must use `/` separators: ${home}\\x"},
    };
    for (const auto& c : cases) {
        fixtures::FixtureEnvironment fixture;
        // A value replaces the variable, even an empty or relative one; nullopt removes it.
        if (c.value) {
            fixture.set(c.variable, *c.value);
        } else {
            fixture.remove(c.variable);
        }
        auto resolved = resolve_root_template(fixture.environment(), c.text);
        ASSERT_FALSE(resolved.has_value()) << c.text;
        EXPECT_EQ(resolved.error(), c.expected) << c.text;
    }
    // The temporary directory needs no variable of its own.
    fixtures::FixtureEnvironment bare;
    // Removes every variable the earlier cases depend on, including HOME, to show that ${temp}
    // still resolves to fixture.temp().
    for (const char* name : {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "PROGRAMDATA", "SystemRoot", "ProgramFiles", "HOME"}) {
        bare.remove(name);
    }
    EXPECT_EQ(resolve_root_template(bare.environment(), "${temp}").value(), bare.temp());
}

// On Linux, HOME is read first; when HOME is removed or empty, the account home from
// set_account_home is used instead.
TEST(RootTemplates, LinuxHomeComesFromHomeThenThePasswordDatabase) {
    fixtures::FixtureEnvironment fixture(SourcePlatform::Linux);
    const auto home = fixture.at("HOME");
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${home}/.cache/pip").value(), home / ".cache" / "pip");
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${temp}").value(), fixture.temp());

    fixture.remove("HOME");
    fixture.set_account_home(fixture.root() / "account");
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${home}").value(), fixture.root() / "account");
    // An empty HOME acts like an unset one and falls back to the account home.
    fixture.set("HOME", std::filesystem::path());
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${home}").value(), fixture.root() / "account");

    // A relative HOME is refused outright, even though the account home is still set, so it does
    // not fall back.
    fixture.set("HOME", std::filesystem::path("relative"));
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${home}").error(),
              "failed to resolve the current user's home directory");
    fixture.remove("HOME");
    // With neither HOME nor an account home, the text matches the Windows home failure.
    fixture.set_account_home(std::nullopt);
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${home}").error(),
              "failed to resolve the current user's home directory");
    // A Windows-only variable is refused on Linux, and the text names the platform.
    EXPECT_EQ(resolve_root_template(fixture.environment(), "${local_app_data}/x").error(),
              "variable ${local_app_data} is not available on Linux");
}

#if !defined(_WIN32)
// Uses the real process environment through ScopedEnv overrides instead of the fixture, so it is
// built only off Windows.
TEST(RootTemplates, ProcessEnvironmentOnLinux) {
    const sorrelbay::test::TempDir dir;
    const sorrelbay::test::ScopedEnv home("HOME", dir.path().c_str());
    const sorrelbay::test::ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").c_str());
    const RootEnvironment environment = process_root_environment(SourcePlatform::Linux);
    EXPECT_EQ(resolve_root_template(environment, "${home}/.npm/_cacache").value(), dir.path() / ".npm" / "_cacache");
    EXPECT_EQ(resolve_root_template(environment, "${temp}").value(), dir.path() / "tmp");
    // The environment was built before this override, yet the expectation below shows it sees the
    // new relative TMPDIR and falls back to /tmp.
    const sorrelbay::test::ScopedEnv relative("TMPDIR", "tmp");
    EXPECT_EQ(resolve_root_template(environment, "${temp}").value(), std::filesystem::path("/tmp"));
}
#endif

// Each test gets a parent directory under the fixture's LOCALAPPDATA. root() returns a
// child-directories source with no selection set, so each test chooses names, prefixes or all
// children itself.
class DynamicRoots : public ::testing::Test {
protected:
    fixtures::FixtureEnvironment fixture;
    std::filesystem::path parent() const { return fixture.at("LOCALAPPDATA") / "Browser" / "User Data"; }

    DeclarativeRootSource root(std::vector<std::string> suffixes) const {
        DeclarativeRootSource source;
        source.template_text = "${local_app_data}/Browser/User Data";
        source.kind = DeclarativeRootKind::ChildDirectories;
        source.suffixes = std::move(suffixes);
        return source;
    }
    void make(std::initializer_list<const char*> children) const {
        // create_directories also creates the parent on first use; path_from_utf8 lets the escaped
        // byte names be created the same way on every platform.
        for (const char* child : children) std::filesystem::create_directories(parent() / path_from_utf8(child));
    }
    std::vector<std::filesystem::path> expand(const DeclarativeRootSource& source) const {
        auto roots = expand_rule_roots(fixture.environment(), source);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; on failure an empty vector is returned, so the caller's comparison fails as well.
        EXPECT_TRUE(roots.has_value()) << (roots ? "" : roots.error());
        return roots ? *roots : std::vector<std::filesystem::path>{};
    }
};

// Sorting is by name bytes, so "A" (0x41) comes before "b" (0x62) and "c". Each child then yields
// one root per suffix, in the order the suffixes are listed.
TEST_F(DynamicRoots, EveryChildSortedByNameBytesThenEachSuffix) {
    make({"b", "A", "c"});
    auto source = root({"Cache", "GPUCache"});
    source.include_all_children = true;
    const auto p = parent();
    EXPECT_EQ(expand(source), (std::vector<std::filesystem::path>{p / "A" / "Cache", p / "A" / "GPUCache", p / "b" / "Cache",
                                                                  p / "b" / "GPUCache", p / "c" / "Cache",
                                                                  p / "c" / "GPUCache"}));
}

// "SLACK" matches the name "Slack" and "default" matches "Default" once ASCII letter case is
// folded, while "Slack2" shows a name must match whole. "profile 12" matches the prefix "Profile "
// by folding, "Profile7" lacks the space, and the escaped-byte child does not match the listed
// name. The byte order P(0x50) < S(0x53) < d(0x64) < p(0x70) gives the expected sequence.
TEST_F(DynamicRoots, NamesAndPrefixesFoldAsciiOnly) {
    make({"SLACK", "Slack2", "Profile 1", "profile 12", "Profile7", "default", "\xC3\x89t\xC3\xA9"});
    auto source = root({"Cache"});
    source.child_names = {"Slack", "Default", "\xC3\xA9t\xC3\xA9"};
    source.child_prefixes = {"Profile "};
    const auto p = parent();
    EXPECT_EQ(expand(source), (std::vector<std::filesystem::path>{p / "Profile 1" / "Cache", p / "SLACK" / "Cache",
                                                                  p / "default" / "Cache", p / "profile 12" / "Cache"}));
}

// The backslash in the second suffix splits it into components even on POSIX, where a backslash is
// otherwise an ordinary character.
TEST_F(DynamicRoots, SuffixSplitsAtBothSeparators) {
    make({"p"});
    auto source = root({"Shared Dictionary/cache", "Crashpad\\reports"});
    source.include_all_children = true;
    EXPECT_EQ(expand(source), (std::vector<std::filesystem::path>{parent() / "p" / "Shared Dictionary" / "cache",
                                                                  parent() / "p" / "Crashpad" / "reports"}));
}

// With no selection the result is empty and no error is reported. A missing parent logs the
// started event once, never the finished event, and also returns empty without an error. A parent
// that is a file is an error.
TEST_F(DynamicRoots, NoSelectionMissingParentAndBadParent) {
    make({"a"});
    auto none = root({"Cache"});
    EXPECT_TRUE(expand(none).empty());

    // The capture starts after the first expand, so the counts below see only the missing-parent
    // call.
    const sorrelbay::test::LogCapture log("debug");
    auto missing = root({"Cache"});
    missing.include_all_children = true;
    missing.template_text = "${local_app_data}/Nowhere";
    EXPECT_TRUE(expand(missing).empty());
    EXPECT_EQ(log.matching({"cleanup_dynamic_root_enumeration_started"}).size(), 1u);
    EXPECT_TRUE(log.matching({"cleanup_dynamic_root_enumeration_finished"}).empty());

    sorrelbay::test::write_file(fixture.at("LOCALAPPDATA") / "AFile", "x");
    auto file = root({"Cache"});
    file.include_all_children = true;
    file.template_text = "${local_app_data}/AFile";
    auto failed = expand_rule_roots(fixture.environment(), file);
    ASSERT_FALSE(failed.has_value());
    const std::string prefix = "failed to enumerate dynamic root \"";
    // rfind with position 0 tests only whether the text starts with the prefix; the next check
    // finds the closing quote after the parent's name, followed by ": " and the cause.
    EXPECT_EQ(failed.error().rfind(prefix, 0), 0u) << failed.error();
    EXPECT_NE(failed.error().find("AFile\": "), std::string::npos) << failed.error();
}

// A file whose name matches the prefix, and a directory symlink leading to a tree that has a Cache
// folder, are both skipped; only the real directory is expanded.
TEST_F(DynamicRoots, FilesAndLinksAreNeverChildren) {
    make({"Profile 1"});
    sorrelbay::test::write_file(parent() / "Profile 3", "x");
#if !defined(_WIN32)
    const sorrelbay::test::TempDir outside;
    std::filesystem::create_directories(outside.path() / "Cache");
    std::filesystem::create_directory_symlink(outside.path(), parent() / "Profile 2");
#endif
    auto source = root({"Cache"});
    source.child_prefixes = {"Profile "};
    EXPECT_EQ(expand(source), std::vector<std::filesystem::path>{parent() / "Profile 1" / "Cache"});
}

#if !defined(_WIN32)
// A child that is the mount point of a whole file system lies above the roots built from it and is
// kept; a bind-mounted child is a link and is not.
TEST_F(DynamicRoots, MountedChildrenFollowTheGuardsRule) {
    make({"Profile 1", "Profile 2", "Profile 3"});
    // If the sandbox path itself holds a link, the guard refuses every child, so the mount rule
    // could not be told apart from that.
    if (!ensure_root_has_no_links(parent())) GTEST_SKIP() << "the sandbox is not link-free here";
    const sorrelbay::test::TempDir outside;
    const auto tmpfs = sorrelbay::test::ScopedMount::tmpfs(parent() / "Profile 2");
    const auto bind = sorrelbay::test::ScopedMount::bind(outside.path(), parent() / "Profile 3");
    // Mounting needs privileges the test run may lack, so either failure skips the test with the
    // mount's own error text.
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.error();
    if (!bind.mounted()) GTEST_SKIP() << bind.error();
    auto source = root({"Cache"});
    source.child_prefixes = {"Profile "};
    EXPECT_EQ(expand(source),
              (std::vector<std::filesystem::path>{parent() / "Profile 1" / "Cache", parent() / "Profile 2" / "Cache"}));
}
#endif

// Checks the format of the finished event's line: the logging target, the event name, the parent
// quoted as root, and child_count=2 for the two children. elapsed_ms must be present, but its
// value is not checked.
TEST_F(DynamicRoots, EventsCarryTheQuotedParentAndTheCount) {
    make({"a", "b"});
    auto source = root({"Cache"});
    source.include_all_children = true;
    const sorrelbay::test::LogCapture log("debug");
    EXPECT_EQ(expand(source).size(), 2u);
    const auto finished = log.matching({"cleanup_dynamic_root_enumeration_finished"});
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_NE(finished[0].find(" DEBUG sorrelbay_core::cleanup::rules::declarative_catalog] "
                               "cleanup_dynamic_root_enumeration_finished root=\""),
              std::string::npos)
        << finished[0];
    EXPECT_NE(finished[0].find("User Data\" child_count=2 elapsed_ms="), std::string::npos) << finished[0];
}

// Only the last component is judged, so the base "x" has no effect. "Profile7" lacks the prefix's
// space and "Defaults" shows a name must match whole. Once include_all_children is set, any name
// matches, even while the names and prefixes are still set.
TEST(DynamicRootNames, MatchRules) {
    DeclarativeRootSource source;
    source.child_names = {"Default"};
    source.child_prefixes = {"Profile "};
    const std::filesystem::path base = std::filesystem::path("x");
    EXPECT_TRUE(dynamic_child_name_matches(source, base / "DEFAULT"));
    EXPECT_TRUE(dynamic_child_name_matches(source, base / "profile 7"));
    EXPECT_FALSE(dynamic_child_name_matches(source, base / "Profile7"));
    EXPECT_FALSE(dynamic_child_name_matches(source, base / "Defaults"));
    source.include_all_children = true;
    EXPECT_TRUE(dynamic_child_name_matches(source, base / "anything"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
