// A rule root below the mount point of a whole file system (a separate /home, a tmpfs /tmp) is
// cleaned by the apply like any other; a bind mount above the root is refused, and a mount below
// the root is never crossed nor deleted into. Real mounts: the test runs where mounting is allowed
// and skips with the reason elsewhere.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <filesystem>
#include <string>

#include "core/cleanup/apply/rule_execution.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_mount.hpp"
#include "unit/core/cleanup/apply/rule_execution_test_support.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using rules::CompiledMatcherKind;

void fill(const fs::path& root) {
    fs::create_directories(root / "sub" / "deeper");
    test::write_file(root / "a.tmp", "aa");
    test::write_file(root / "sub" / "b.tmp", "bbb");
    test::write_file(root / "sub" / "deeper" / "c.tmp", "c");
}

struct ApplyCase {
    const char* name;
    CompiledMatcherKind matcher;
    bool whole_root;
};

const ApplyCase kApplyCases[] = {
    {"content walk, whole directories", CompiledMatcherKind::All, false},
    {"content walk, entry by entry", CompiledMatcherKind::ExtensionIn, false},
    {"whole root", CompiledMatcherKind::All, true},
};

rules::CompiledCleanupRule rule_for(const ApplyCase& c, const fs::path& root) {
    auto rule = test::rule_of("test.mounted", {root},
                              c.matcher == CompiledMatcherKind::All ? test::matcher_of(CompiledMatcherKind::All)
                                                                    : test::extension_matcher("tmp"));
    if (c.whole_root) rule.execution_kind = rules::CleanupExecutionKind::DeleteWholeRoot;
    return rule;
}

TEST(RuleMountAboveRoot, AWholeFileSystemMountedAboveTheRootIsCleaned) {
    for (const auto& c : kApplyCases) {
        test::RuleFixture f;
        const fs::path point = f.base / "volume";
        fs::create_directories(point);
        auto mount = test::ScopedMount::tmpfs(point);
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
        const fs::path root = point / "user" / "cache";
        fill(root);

        const auto plan = test::plan_of({rule_for(c, root)});
        const auto result = f.run(plan);
        EXPECT_EQ(result.status, CleanupActionStatus::completed) << c.name;
        EXPECT_EQ(result.failed_item_count, 0U) << c.name;
        EXPECT_EQ(result.affected_item_count, 3U) << c.name;
        EXPECT_EQ(result.released_bytes, 6U) << c.name;
        if (c.whole_root) {
            EXPECT_FALSE(fs::exists(root)) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(root / "a.tmp")) << c.name;
            EXPECT_FALSE(fs::exists(root / "sub" / "deeper" / "c.tmp")) << c.name;
        }
        EXPECT_FALSE(test::staging_left_below(point)) << c.name;
    }
}

TEST(RuleMountAboveRoot, ABindMountAboveTheRootIsRefused) {
    for (const auto& c : kApplyCases) {
        test::RuleFixture f;
        const fs::path source = f.base / "source";
        const fs::path point = f.base / "bound";
        fs::create_directories(source);
        fs::create_directories(point);
        auto mount = test::ScopedMount::bind(source, point);
        if (!mount.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << mount.error();
        const fs::path root = point / "cache";
        fill(root);
        const auto before = test::tree_of(root);

        const auto plan = test::plan_of({rule_for(c, root)});
        const auto result = f.run(plan);
        EXPECT_EQ(result.status, CleanupActionStatus::partial) << c.name;
        EXPECT_EQ(result.failed_item_count, 1U) << c.name;
        EXPECT_EQ(result.released_bytes, 0U) << c.name;
        EXPECT_EQ(test::tree_of(root), before) << c.name;
        EXPECT_EQ(test::read_file(source / "cache" / "a.tmp"), "aa") << c.name;
    }
}

TEST(RuleMountAboveRoot, AMountBelowTheRootIsNeverCrossed) {
    for (const auto& c : kApplyCases) {
        test::RuleFixture f;
        fill(f.root);
        const fs::path point = f.root / "sub" / "mnt";
        fs::create_directories(point);
        auto mount = test::ScopedMount::tmpfs(point);
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
        fs::create_directories(point / "inside");
        test::write_file(point / "on-tmpfs.tmp", "mounted");
        test::write_file(point / "inside" / "deep.tmp", "mounted too");

        const auto plan = test::plan_of({rule_for(c, f.root)});
        const auto result = f.run(plan);
        if (c.matcher == CompiledMatcherKind::All) {
            // Selected, it is a failed item; a matcher that passes over it leaves it silently.
            EXPECT_EQ(result.status, CleanupActionStatus::partial) << c.name;
            EXPECT_GE(result.failed_item_count, 1U) << c.name;
        }
        // Nothing on the mounted file system was touched, and its mount point stays.
        EXPECT_EQ(test::read_file(point / "on-tmpfs.tmp"), "mounted") << c.name;
        EXPECT_EQ(test::read_file(point / "inside" / "deep.tmp"), "mounted too") << c.name;
        EXPECT_TRUE(fs::is_directory(point)) << c.name;
        if (!c.whole_root) {
            // What lies beside it on the root's own file system is cleaned.
            EXPECT_FALSE(fs::exists(f.root / "a.tmp")) << c.name;
        }
        EXPECT_FALSE(test::staging_left_below(f.base)) << c.name;
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup

#endif
