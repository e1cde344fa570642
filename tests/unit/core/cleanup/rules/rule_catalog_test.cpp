// The compiled catalog: one decode per process, a compile per operation against the machine's
// folders, the debug events, the metadata digest, and the failures a compile can meet.

#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "catalog_fixture.hpp"
#include "support/log_capture.hpp"
#include "core/cleanup/rules/rule_catalog.hpp"
#include "core/cleanup/rules/rule_file_validation.hpp"
#include "base/blake3.hpp"
#include "rule_file_builder.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

// Checks the order each platform's source list is kept in: by category text first, then by id
// within one category. Because std::is_sorted uses this strict comparator, two sources with the
// same category and id still count as being in order.
bool in_catalog_order(const std::vector<DeclarativeRuleSource>& sources) {
    return std::is_sorted(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
        const auto ca = source_category_text(a.category);
        const auto cb = source_category_text(b.category);
        return ca != cb ? ca < cb : a.id < b.id;
    });
}

// Both lookups must come from one decode of the embedded table, and each platform's list must stay
// in catalog order.
TEST(EmbeddedCatalog, DecodesOnceAndKeepsEachPlatformSorted) {
    const auto& windows = embedded_declarative_catalog().sources(SourcePlatform::Windows);
    const auto& again = embedded_declarative_catalog().sources(SourcePlatform::Windows);
    // This compares addresses, not values: the second lookup must return the very object the first
    // one produced.
    EXPECT_EQ(&windows, &again);
    ASSERT_TRUE(windows.has_value()) << windows.error();
    const auto& linux = embedded_declarative_catalog().sources(SourcePlatform::Linux);
    const auto& macos = embedded_declarative_catalog().sources(SourcePlatform::Macos);
    ASSERT_TRUE(linux.has_value());
    ASSERT_TRUE(macos.has_value());
    EXPECT_EQ(windows->size(), 87u);
    EXPECT_EQ(linux->size(), 27u);
    EXPECT_EQ(macos->size(), 120u);
    EXPECT_TRUE(in_catalog_order(*windows));
    EXPECT_TRUE(in_catalog_order(*linux));
    EXPECT_TRUE(in_catalog_order(*macos));
    // The embedded catalog still reports a single decode after lookups for all three platforms.
    EXPECT_EQ(embedded_declarative_catalog().decode_count(), 1u);
    // source_count covers every platform, not just one: 87 + 27 + 120 = 234.
    EXPECT_EQ(embedded_declarative_catalog().source_count(), 234u);
}

// Holds a set of fake Windows folder variables for the whole test. context() builds a fresh
// compile context from them on each call. Its null third argument makes these compiles use the
// embedded catalog, and the tests below expect that catalog's decode_count to stay at 1.
class WindowsCatalog : public ::testing::Test {
protected:
    fixtures::FixtureEnvironment fixture;
    CatalogCompileContext context() const {
        return CatalogCompileContext{fixture.environment(), platform_path_key_rules(), nullptr};
    }
};

// Compiles twice and checks the two debug events that each compile writes, plus the digest carried
// by the second event.
TEST_F(WindowsCatalog, CompilesEveryOperationWithTheDebugEvents) {
    const sorrelbay::test::LogCapture log("debug");
    auto first = compile_rule_catalog(context());
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = compile_rule_catalog(context());
    ASSERT_TRUE(second.has_value()) << second.error();
    // Two compiles from the same environment must give equal catalogs, and neither may decode the
    // embedded table again.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(embedded_declarative_catalog().decode_count(), 1u);

    // There is one loaded event per compile. Each names the Windows platform, all 234 decoded
    // sources, and the 87 that are active on Windows.
    const auto loaded = log.matching({"cleanup_declarative_catalog_loaded"});
    ASSERT_EQ(loaded.size(), 2u);
    for (const auto& line : loaded) {
        EXPECT_NE(line.find(" DEBUG sorrelbay_core::cleanup::rules::declarative_catalog] "
                            "cleanup_declarative_catalog_loaded platform=windows source_count=234 active_rule_count=87"),
                  std::string::npos)
            << line;
    }
    const auto compiled = log.matching({"cleanup_rule_catalog_compiled"});
    ASSERT_EQ(compiled.size(), 2u);
    // Matches the whole compiled event line. The capture group takes the digest as 64 lower-case
    // hex digits, and the optional trailing newline lets the line match with or without it.
    const std::regex form(R"(.* DEBUG sorrelbay_core::cleanup::rules\] cleanup_rule_catalog_compiled rule_count=87 )"
                          R"(schema_version=3 metadata_digest=([0-9a-f]{64})\n?)");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(compiled[0], a, form)) << compiled[0];
    ASSERT_TRUE(std::regex_match(compiled[1], b, form)) << compiled[1];
    // The logged digest must be the same across both compiles and equal to what
    // compute_catalog_metadata_digest gives for the compiled Windows rules.
    EXPECT_EQ(a[1].str(), b[1].str());
    EXPECT_EQ(a[1].str(), compute_catalog_metadata_digest(*first, SourcePlatform::Windows));
}

// Each root built from a folder variable must land inside the fixture's folders, not the real
// machine's.
TEST_F(WindowsCatalog, RootsResolveIntoTheFixtureFolders) {
    auto compiled = compile_rule_catalog(context());
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    // Looks up a compiled rule by its id.
    auto find = [&](std::string_view id) -> const CompiledCleanupRule& {
        return *std::find_if(compiled->begin(), compiled->end(), [&](const auto& rule) { return rule.id == id; });
    };
    EXPECT_EQ(find("system.user-temp").roots, std::vector<std::filesystem::path>{fixture.temp()});
    EXPECT_EQ(find("system.crash-dumps").roots,
              std::vector<std::filesystem::path>{fixture.at("LOCALAPPDATA") / "CrashDumps"});
    EXPECT_EQ(find("system.stale-partial-downloads").roots,
              std::vector<std::filesystem::path>{fixture.at("USERPROFILE") / "Downloads"});
    // The error-reports rule expands to six roots; the last one is the WER Temp folder under
    // PROGRAMDATA.
    const auto& errors = find("system.error-reports").roots;
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[5], fixture.at("PROGRAMDATA") / "Microsoft" / "Windows" / "WER" / "Temp");
    // For this rule only membership is checked: the Shared Dictionary cache must be one of its
    // roots, wherever it sits in the list.
    const auto& discord = find("app.discord-cache").roots;
    EXPECT_NE(std::find(discord.begin(), discord.end(), fixture.at("APPDATA") / "discord" / "Shared Dictionary" / "cache"),
              discord.end());
}

// Creates five child folders under Chrome's User Data, plus entries that must not count as
// profiles: a file with a profile-like name and, off Windows, a symlink to a folder outside the
// tree.
TEST_F(WindowsCatalog, ChildDirectoryRootsExpandFromTheListing) {
    const auto user_data = fixture.at("LOCALAPPDATA") / "Google" / "Chrome" / "User Data";
    for (const char* child : {"Default", "Profile 1", "profile 12", "Other", "Guest Profile"}) {
        std::filesystem::create_directories(user_data / child);
    }
    // A regular file must not expand even though its name looks like a profile.
    sorrelbay::test::write_file(user_data / "Profile 3", "a file, not a profile");
#if !defined(_WIN32)
    const sorrelbay::test::TempDir outside;
    // The symlinked child must be skipped even though it points at a real directory.
    std::filesystem::create_directory_symlink(outside.path(), user_data / "Profile 2");
#endif
    auto compiled = compile_rule_catalog(context());
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    const auto& chrome = *std::find_if(compiled->begin(), compiled->end(),
                                       [](const auto& rule) { return rule.id == "browser.chrome-cache"; });
    // There are 7 fixed roots, then 9 for each accepted child. Of the five directories, Other is
    // not accepted, which leaves 4, so the total is 7 + 4 × 9 = 43.
    ASSERT_EQ(chrome.roots.size(), 7u + 4u * 9u);
    // Byte order of the names: upper case first.
    EXPECT_EQ(chrome.roots[7], user_data / "Default" / "Cache");
    // Default's nine roots run from index 7 to 15, with Cache first and Media Cache last. Each
    // following child starts 9 later: Guest Profile at 16, Profile 1 at 25, profile 12 at 34.
    EXPECT_EQ(chrome.roots[15], user_data / "Default" / "Media Cache");
    EXPECT_EQ(chrome.roots[16], user_data / "Guest Profile" / "Cache");
    EXPECT_EQ(chrome.roots[25], user_data / "Profile 1" / "Cache");
    EXPECT_EQ(chrome.roots[34], user_data / "profile 12" / "Cache");
    // No root may come from a rejected entry; for an expanded root, the parent folder's name is
    // the child it came from.
    for (const auto& root : chrome.roots) {
        const auto child = root.parent_path().filename();
        EXPECT_NE(child, "Other");
        EXPECT_NE(child, "Profile 2");
        EXPECT_NE(child, "Profile 3");
    }
}

// Each case breaks one variable. The error names the first rule in catalog order that needs that
// variable, and unset, relative and empty values all fail with the same message.
TEST_F(WindowsCatalog, MissingFolderVariablesFailWithTheRuleNamed) {
    struct Case {
        const char* variable;
        std::optional<std::filesystem::path> value;  // none: unset
        const char* expected;
    };
    const Case cases[] = {
        {"USERPROFILE", std::nullopt,
         "Declarative rule ai.huggingface-xet-cache: failed to resolve the current user's home directory"},
        {"USERPROFILE", std::filesystem::path("Users/a"),
         "Declarative rule ai.huggingface-xet-cache: failed to resolve the current user's home directory"},
        {"LOCALAPPDATA", std::filesystem::path("relative"),
         "Declarative rule app.adobe-media-cache: failed to resolve controlled system path variable LOCALAPPDATA"},
        {"LOCALAPPDATA", std::filesystem::path(),
         "Declarative rule app.adobe-media-cache: failed to resolve controlled system path variable LOCALAPPDATA"},
        {"APPDATA", std::nullopt,
         "Declarative rule app.adobe-media-cache: failed to resolve controlled system path variable APPDATA"},
        {"PROGRAMDATA", std::nullopt,
         "Declarative rule app.sogou-input-cache: failed to resolve controlled system path variable PROGRAMDATA"},
    };
    // A new FixtureEnvironment for each case means every failure comes from the one variable being
    // changed.
    for (const auto& c : cases) {
        fixtures::FixtureEnvironment broken;
        if (c.value) {
            broken.set(c.variable, *c.value);
        } else {
            broken.remove(c.variable);
        }
        // Each compile gets its own context built from the broken environment, so the test's
        // shared fixture is left untouched.
        auto result = compile_rule_catalog(CatalogCompileContext{broken.environment(), platform_path_key_rules(), nullptr});
        ASSERT_FALSE(result.has_value()) << c.variable;
        EXPECT_EQ(result.error(), c.expected);
    }
    // The failure is not kept: the next operation with the variable back compiles.
    EXPECT_TRUE(compile_rule_catalog(context()).has_value());
}

// Points the real process variables at the fixture's folders, then compiles through
// process_root_environment instead of the fixture.
TEST_F(WindowsCatalog, ProcessEnvironmentIsReadForEachCompile) {
    const auto home = fixture.at("USERPROFILE");
    const sorrelbay::test::ScopedEnv profile("USERPROFILE", home.string().c_str());
    const sorrelbay::test::ScopedEnv local("LOCALAPPDATA", fixture.at("LOCALAPPDATA").string().c_str());
    const sorrelbay::test::ScopedEnv roaming("APPDATA", fixture.at("APPDATA").string().c_str());
    const sorrelbay::test::ScopedEnv data("PROGRAMDATA", fixture.at("PROGRAMDATA").string().c_str());
    // The context is built once and reused after USERPROFILE is unset below. The second compile
    // failing shows that the variables are read at compile time, not when the context is made.
    const CatalogCompileContext process{process_root_environment(SourcePlatform::Windows), platform_path_key_rules(),
                                       nullptr};
    auto compiled = compile_rule_catalog(process);
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    // ai.huggingface-xet-cache comes first in catalog order, and its first root sits under the
    // home folder.
    EXPECT_EQ(compiled->front().roots.front(), home / ".cache" / "huggingface" / "xet");

    // Unsetting USERPROFILE alone is enough to make the same context fail with the home-directory
    // error.
    const sorrelbay::test::ScopedEnv unset("USERPROFILE", nullptr);
    auto failed = compile_rule_catalog(process);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              "Declarative rule ai.huggingface-xet-cache: failed to resolve the current user's home directory");
}

#if !defined(_WIN32)
// Compiles from the process environment (compile_rule_catalog with no arguments) and checks that
// no Linux root falls outside the home folder or the temp folder.
TEST(LinuxCatalog, CompilesAgainstTheSandboxedHome) {
    const sorrelbay::test::LogCapture log("debug");
    // A few real tool directories, including children of the listed roots.
    const auto home = process_root_environment(SourcePlatform::Linux).variable("HOME");
    ASSERT_TRUE(home.has_value());
    // These folders are created before compiling so that roots which expand the children of listed
    // folders have something to find.
    std::filesystem::create_directories(*home / ".cache" / "JetBrains" / "IntelliJIdea2025.1" / "caches");
    std::filesystem::create_directories(*home / ".cache" / "mozilla" / "firefox" / "abcd.default-release" / "cache2");
    std::filesystem::create_directories(*home / ".npm" / "_cacache");

    auto compiled = compile_rule_catalog();
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    EXPECT_EQ(compiled->size(), 27u);
    for (const auto& rule : *compiled) {
        for (const auto& root : rule.roots) {
            EXPECT_TRUE(root.is_absolute()) << rule.id;
            // A prefix test: rfind starting at position 0 can only match at the start of the
            // string.
            const bool under_home = root.native().rfind(home->native(), 0) == 0;
            // A temp root must equal TMPDIR when it is set, or /tmp otherwise.
            const bool under_temp = root == std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
            EXPECT_TRUE(under_home || under_temp) << rule.id << ": " << root;
        }
    }
    // This capture sees one loaded and one compiled event for the single compile, with 27 of the
    // 234 sources active on Linux.
    EXPECT_EQ(log.matching({"cleanup_declarative_catalog_loaded platform=linux source_count=234 active_rule_count=27"})
                  .size(),
              1u);
    EXPECT_EQ(log.matching({"cleanup_rule_catalog_compiled rule_count=27 schema_version=3 metadata_digest="}).size(), 1u);
    std::vector<std::string> ids;
    for (const auto& rule : *compiled) ids.push_back(rule.id);
    // Catalog order puts app.blender-cache first and system.user-temp last among the Linux rules.
    EXPECT_EQ(ids.front(), "app.blender-cache");
    EXPECT_EQ(ids.back(), "system.user-temp");
}
#endif

// A rule declared for linux is refused by compile_declarative_rule_for_platform, and the error
// names that platform.
TEST(CatalogCompile, PlatformOfRuleAndOfVerificationMustMatch) {
    fixtures::FixtureEnvironment fixture;
    fixtures::RuleFileBuilder builder;
    builder.platform = "linux";
    builder.roots = {"template = \"${home}/.cache/x\""};
    const std::string path = builder.path();
    const std::string text = builder.text();
    const std::array<EmbeddedRuleFile, 1> table{EmbeddedRuleFile{path, text}};
    // A private cache over a one-file table, so this decode never touches the embedded catalog.
    DeclarativeCatalogCache cache(table);
    const auto& linux = cache.sources(SourcePlatform::Linux);
    ASSERT_TRUE(linux.has_value()) << linux.error();
    auto mismatch = compile_declarative_rule_for_platform(fixture.environment(), linux->front());
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(), "declarative rule platform linux does not match the current build target");

    // A windows rule whose verification names another platform, compiled by hand.
    fixtures::RuleFileBuilder windows_rule;
    windows_rule.verified_platform = "macos";
    const std::string wpath = windows_rule.path();
    const std::string wtext = windows_rule.text();
    // Parsed directly instead of through a cache. The check below runs only if parsing succeeds,
    // and then the error names macos, the verified platform.
    const std::array<DeclarativeRuleFileEntry, 1> entries{DeclarativeRuleFileEntry{wpath, wtext}};
    auto parsed = parse_declarative_rule_files(entries);
    if (parsed) {
        auto verified = compile_declarative_rule_for_platform(fixture.environment(), parsed->front().source);
        ASSERT_FALSE(verified.has_value());
        EXPECT_EQ(verified.error(), "declarative rule platform macos does not match the current build target");
    }
}

// A schema version of 2 makes decoding fail. The cache keeps that failure, so both compiles return
// the same non-empty error from a single decode.
TEST(CatalogCompile, DecodingFailureIsKeptAndRepeated) {
    fixtures::RuleFileBuilder broken;
    broken.schema_version = "2";
    const std::string path = broken.path();
    const std::string text = broken.text();
    const std::array<EmbeddedRuleFile, 1> table{EmbeddedRuleFile{path, text}};
    DeclarativeCatalogCache cache(table);
    fixtures::FixtureEnvironment fixture;
    const CatalogCompileContext context{fixture.environment(), platform_path_key_rules(), &cache};
    auto first = compile_rule_catalog(context);
    auto second = compile_rule_catalog(context);
    ASSERT_FALSE(first.has_value());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(first.error(), second.error());
    EXPECT_FALSE(first.error().empty());
    EXPECT_EQ(cache.decode_count(), 1u);
}

// Compiling stops at app.b, the first rule in table order that needs APPDATA. app.c's failure is
// never reported, and no partial catalog comes back.
TEST(CatalogCompile, FirstFailingRuleDiscardsTheOthers) {
    // Three rules in catalog order; the folder of the second and third is missing.
    fixtures::RuleFileBuilder a, b, c;
    a.id = "app.a";
    b.id = "app.b";
    b.roots = {"template = \"${roaming_app_data}/B/Cache\""};
    c.id = "app.c";
    c.roots = {"template = \"${roaming_app_data}/C/Cache\""};
    const std::string pa = a.path(), ta = a.text(), pb = b.path(), tb = b.text(), pc = c.path(), tc = c.text();
    const std::array<EmbeddedRuleFile, 3> table{EmbeddedRuleFile{pa, ta}, EmbeddedRuleFile{pb, tb},
                                                EmbeddedRuleFile{pc, tc}};
    DeclarativeCatalogCache cache(table);
    fixtures::FixtureEnvironment fixture;
    // Only APPDATA is removed, so app.a still resolves and is not the rule named in the error.
    fixture.remove("APPDATA");
    auto result = compile_rule_catalog(CatalogCompileContext{fixture.environment(), platform_path_key_rules(), &cache});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Declarative rule app.b: failed to resolve controlled system path variable APPDATA");
}

// The expected digest is BLAKE3 over the fields written back to back with no framing. The order
// is: the id, both versions as four bytes each, then the platform, category, lifecycle, evidence
// and verified_at texts, and finally a second platform text.
TEST(CatalogDigest, FramesRawFieldsWithoutSeparators) {
    CompiledCleanupRule rule;
    rule.id = "app.x";
    rule.schema_version = 3;
    rule.rule_version = 0x01020304;
    rule.category = CleanupRuleCategory::Browser;
    rule.lifecycle = SourceLifecycle::Verified;
    rule.evidence = "E";
    rule.verified_at = "2026-01-01";
    std::string bytes = "app.x";
    // schema_version 3 as four bytes, lowest byte first.
    bytes += std::string("\x03\x00\x00\x00", 4);
    // rule_version 0x01020304, lowest byte first, so its bytes come out in reverse order.
    bytes += std::string("\x04\x03\x02\x01", 4);
    // The platform, category, lifecycle, evidence and verified_at texts, then the platform once
    // more.
    bytes += "windowsbrowserverifiedE2026-01-01windows";
    const std::vector<CompiledCleanupRule> one{rule};
    EXPECT_EQ(compute_catalog_metadata_digest(one, SourcePlatform::Windows), util::blake3_hex(bytes));

    // Roots, matcher, flags and risk are not part of it; the texts and versions are.
    CompiledCleanupRule other = rule;
    // Changing roots, default_selected, risk and the matcher kind leaves the digest unchanged.
    other.roots = {std::filesystem::path("x")};
    other.default_selected = true;
    other.risk = SourceRisk::Safe;
    other.matcher.kind = CompiledMatcherKind::FileOnly;
    EXPECT_EQ(compute_catalog_metadata_digest(std::vector{other}, SourcePlatform::Windows),
              compute_catalog_metadata_digest(one, SourcePlatform::Windows));
    // Changing the evidence text alone must change the digest.
    other = rule;
    other.evidence = "F";
    EXPECT_NE(compute_catalog_metadata_digest(std::vector{other}, SourcePlatform::Windows),
              compute_catalog_metadata_digest(one, SourcePlatform::Windows));
    other = rule;
    // Changing the rule version alone must change the digest.
    other.rule_version = 2;
    EXPECT_NE(compute_catalog_metadata_digest(std::vector{other}, SourcePlatform::Windows),
              compute_catalog_metadata_digest(one, SourcePlatform::Windows));
    // The same rules with a different platform argument give a different digest, so the platform
    // passed in is hashed as well.
    EXPECT_NE(compute_catalog_metadata_digest(one, SourcePlatform::Linux),
              compute_catalog_metadata_digest(one, SourcePlatform::Windows));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
