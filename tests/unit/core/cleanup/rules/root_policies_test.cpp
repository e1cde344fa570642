/*
 * Checks the root policies on inputs written as they appear in rule files: matchers go through the
 * TOML reader and matcher deserializer, roots through parse_root_template. The cases cover which
 * matchers are broad, which segment and folder names are special, which roots are explicit cache
 * roots or application data, and which roots are refused as protected content.
 */
#include "core/cleanup/rules/root_policies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/cleanup/rules/tagged_block.hpp"
#include "base/toml_reader.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

// Wraps the inline table as the value of key m so it parses as a whole document, then deserializes
// the first entry of the root table.
DeclarativeMatcherSource matcher(std::string_view inline_table) {
    auto document = util::parse_toml_document("m = " + std::string(inline_table) + "\n");
    return deserialize_matcher_source(document.value().root.table[0].value).value();
}

CheckedRootTemplate shape(std::string_view text) { return parse_root_template(text).value(); }

// AllOf is broad only when every child is, so olderThan or maxDepth narrows it; AnyOf is broad
// when any child is; a top-level Not is broad; and a glob list is broad when one pattern is all
// wildcards, as "*?*" is.
TEST(RootPolicies, BroadMatchers) {
    struct Case {
        const char* matcher;
        bool broad;
    };
    const Case cases[] = {
        {"{ kind = \"all\" }", true},
        {"{ kind = \"not\", item = { kind = \"nameEquals\", values = [\"x\"] } }", true},
        {"{ kind = \"nameGlob\", values = [\"*.log\"] }", false},
        {"{ kind = \"nameGlob\", values = [\"x\", \"*?*\"] }", true},
        {"{ kind = \"allOf\", items = [] }", true},
        {"{ kind = \"allOf\", items = [{ kind = \"olderThan\", days = 1 }, { kind = \"not\", item = { kind = \"all\" } }] }", false},
        {"{ kind = \"allOf\", items = [{ kind = \"all\" }, { kind = \"not\", item = { kind = \"all\" } }] }", true},
        {"{ kind = \"allOf\", items = [{ kind = \"all\" }, { kind = \"maxDepth\", depth = 2 }] }", false},
        {"{ kind = \"anyOf\", items = [{ kind = \"largerThan\", bytes = 1 }, { kind = \"allOf\", items = [{ kind = \"all\" }] }] }", true},
        {"{ kind = \"anyOf\", items = [{ kind = \"smallerThan\", bytes = 1 }, { kind = \"pathSegmentIn\", values = [\"x\"] }] }", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_broad_matcher(matcher(c.matcher)), c.broad) << c.matcher;
}

// Cache-like segments match whole words in any case, with a leading "." or "_" allowed, so "tmp2",
// "logfiles" and "._" fail; partial download extensions ignore leading dots and case.
TEST(RootPolicies, NameTests) {
    for (const char* name : {"ShaderCache", "cache2", "MEFCache", ".tmp", "_logs", "Logs", "ReportQueue"}) {
        EXPECT_TRUE(is_cache_like_segment(name)) << name;
    }
    for (const char* name : {"tmp2", "logfiles", "Data", "._"}) EXPECT_FALSE(is_cache_like_segment(name)) << name;
    EXPECT_TRUE(is_user_content_folder_name("Pictures"));
    EXPECT_TRUE(is_downloads_folder_name("DOWNLOADS"));
    EXPECT_TRUE(is_protected_segment_name("Mobile Documents"));
    EXPECT_TRUE(is_partial_download_extension("..CRDOWNLOAD"));
    EXPECT_FALSE(is_partial_download_extension("zip"));
}

// Explicit cache roots need a known cache directory below the base (ReportQueue stays one below
// its own path), not just a bare base or ${temp}/cache. Application data covers only some of those
// bases, so ProgramData and npm-cache roots are explicit caches without being application data.
TEST(RootPolicies, ExplicitCacheRootsAndApplicationData) {
    struct Case {
        const char* root;
        bool explicit_cache;
        bool application_data;
    };
    const Case cases[] = {
        {"${local_app_data}/Microsoft/Windows/WER/ReportQueue", true, true},
        {"${program_data}/Microsoft/Windows/WER/ReportQueue", true, false},
        {"${program_data}/Microsoft/Windows/WER/ReportQueue/x", true, false},
        {"${program_data}/Microsoft/Windows/WER", false, false},
        {"${local_app_data}/CrashDumps", true, true},
        {"${local_app_data}/npm-cache/Keys", true, false},
        {"${local_app_data}", false, false},
        {"${temp}", false, false},
        {"${temp}/cache", false, false},
        {"${home}/.cache/x", true, true},
        {"${home}/Documents/cache", false, false},
        {"${roaming_app_data}/App/Cookies/Cache", false, false},
        {"${darwin_user_cache}/x", true, false},
        {"${darwin_user_cache}", false, false},
        {"${user_library}/Caches/App", true, true},
        {"${application_support}/App/Data", false, true},
    };
    for (const Case& c : cases) {
        const CheckedRootTemplate s = shape(c.root);
        EXPECT_EQ(is_explicit_cache_root(s), c.explicit_cache) << c.root;
        EXPECT_EQ(is_application_data_location(s), c.application_data) << c.root;
    }
    // On an empty root list the "all" check holds and the "any outside" check finds nothing.
    EXPECT_TRUE(all_application_data_locations({}));
    EXPECT_FALSE(has_root_outside_explicit_cache({}));
}

// An empty expected error means the root is accepted; the rule id "r" is quoted in each message.
// Downloads stays open, and Mail is refused under ${user_library} but not under ${program_data}.
TEST(RootPolicies, ProtectedContent) {
    struct Case {
        const char* root;
        const char* error;
    };
    const Case cases[] = {
        {"${home}", "declarative rule r cannot own the user home directory"},
        {"${home}/.git", "declarative rule r cannot own repository metadata"},
        {"${temp}/x/.hg", "declarative rule r cannot own repository metadata"},
        {"${home}/Documents/x", "declarative rule r cannot own protected user content"},
        {"${home}/Library/Caches/com.apple.bird", "declarative rule r cannot own protected user content"},
        {"${home}/Downloads", ""},
        {"${home}/Downloads/x", ""},
        {"${user_library}/Mail", "declarative rule r cannot own protected Library content"},
        {"${user_library}", ""},
        {"${local_app_data}", ""},
        {"${program_data}/Mail", ""},
    };
    for (const Case& c : cases) {
        auto checked = check_root_protected_content("r", shape(c.root));
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.root;
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
