// A rule root holding a chain of directories thousands of levels deep is deleted by every
// kind of matcher, with memory that stays flat in the depth and whole paths resolved for the root
// only. Memory is checked by the process's peak resident size and by the live heap, not by time.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/cleanup/apply/rule_execution.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/apply/rule_execution_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"
#include "unit/core/filesystem/walk_memory.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using rules::CompiledMatcher;
using rules::CompiledMatcherKind;
using test::live_heap_bytes;
using test::matcher_of;
using test::reset_peak_resident_size;
using test::status_kib;

// The deep chain, and a chain still deeper than the window of open directories, for the cases
// that only vary what a matcher decides. The deep chain's paths are four times PATH_MAX; a path
// kept per level would hold 64 MiB at this depth (four times the heap bound below), and a stack
// frame per level of 8 bytes or more would pass the resident-size bound.
constexpr int kDeep = 8192;
constexpr int kBeyondWindow = 300;

struct DepthCase {
    const char* name;
    CompiledMatcher matcher;
    bool whole_root = false;
    int depth = kBeyondWindow;
};

CompiledMatcher of_items(CompiledMatcherKind kind, std::vector<CompiledMatcher> items) {
    CompiledMatcher matcher = matcher_of(kind);
    matcher.items = std::move(items);
    return matcher;
}

// Each kind of matcher, set to take both files of the tree (the top one and the bottom one).
std::vector<DepthCase> kind_cases() {
    const auto nothing = matcher_of(CompiledMatcherKind::NameEquals, {"nothing-is-called-this"});
    return {
        {"file_only", matcher_of(CompiledMatcherKind::FileOnly)},
        {"name_equals", matcher_of(CompiledMatcherKind::NameEquals, {"x.tmp"})},
        {"name_glob", matcher_of(CompiledMatcherKind::NameGlob, {"X*"})},
        {"extension_in", matcher_of(CompiledMatcherKind::ExtensionIn, {".TMP"})},
        {"path_segment_in", matcher_of(CompiledMatcherKind::PathSegmentIn, {"d", "x.tmp"})},
        {"older_than_days", matcher_of(CompiledMatcherKind::OlderThanDays, {}, 0)},
        {"newer_than_days", matcher_of(CompiledMatcherKind::NewerThanDays, {}, 36500)},
        {"larger_than_bytes", matcher_of(CompiledMatcherKind::LargerThanBytes, {}, 0)},
        {"smaller_than_bytes", matcher_of(CompiledMatcherKind::SmallerThanBytes, {}, 2)},
        {"max_depth", matcher_of(CompiledMatcherKind::MaxDepth, {}, kDeep + 10)},
        {"all_of", of_items(CompiledMatcherKind::AllOf,
                            {matcher_of(CompiledMatcherKind::ExtensionIn, {"tmp"}),
                             matcher_of(CompiledMatcherKind::LargerThanBytes, {}, 0)})},
        {"any_of", of_items(CompiledMatcherKind::AnyOf, {nothing, matcher_of(CompiledMatcherKind::FileOnly)})},
        {"not", of_items(CompiledMatcherKind::Not, {nothing})},
    };
}

std::vector<DepthCase> depth_cases() {
    std::vector<DepthCase> cases = kind_cases();
    cases.push_back({"all_whole_directory", matcher_of(CompiledMatcherKind::All)});
    cases.push_back({"all_whole_root", matcher_of(CompiledMatcherKind::All), true});
    // The deep chain once per way of deleting: entry by entry with every kind judging every entry
    // (all of them must accept), a whole top-level directory, the whole root.
    std::vector<CompiledMatcher> every_kind;
    for (const auto& c : kind_cases()) every_kind.push_back(c.matcher);
    cases.push_back({"deep_every_kind", of_items(CompiledMatcherKind::AllOf, std::move(every_kind)), false, kDeep});
    cases.push_back({"deep_all_whole_directory", matcher_of(CompiledMatcherKind::All), false, kDeep});
    cases.push_back({"deep_all_whole_root", matcher_of(CompiledMatcherKind::All), true, kDeep});
    return cases;
}

class DeepRuleRoot : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DeepRuleRoot, IsDeletedWithFlatMemory) {
    const DepthCase& c = GetParam();
    test::RuleFixture f;
    // A chain "chain/d/d/.../d" with one file at the top and one at the bottom.
    test::write_file(f.root / "x.tmp", "1");
    fs::create_directories(f.root / "chain");
    ASSERT_TRUE(test::make_directory_chain(f.root / "chain", c.depth, "d", "x.tmp", 0, true));
    // Whatever the outcome, the chain goes before the sandbox does (a path this long is beyond
    // the library's own removal).
    struct Cleanup {
        fs::path chain;
        ~Cleanup() {
            if (auto target = filesystem::open_deletion_target(chain)) {
                (void)filesystem::permanently_delete_directory_tree(std::move(*target), util::never_cancelled());
            }
        }
    } cleanup{f.root / "chain"};

    auto rule = test::rule_of("test.deep", {f.root}, c.matcher);
    if (c.whole_root) rule.execution_kind = rules::CleanupExecutionKind::DeleteWholeRoot;
    const auto plan = test::plan_of({rule});
    test::HookedDeletionFs hooked;
    f.context.file_system = &hooked;
    const std::size_t live_before = live_heap_bytes();
    std::size_t live_peak = live_before;
    std::size_t stats = 0;
    hooked.after_stat = [&](const auto&, const auto&, auto&) -> Result<void, platform::IoError> {
        live_peak = std::max(live_peak, live_heap_bytes());
        // Memory the sanitizer holds back after it was freed is not the walk's.
        if (++stats % 1024 == 0 && test::sanitizer_purge_available()) test::purge_sanitizer_allocator();
        return {};
    };

    reset_peak_resident_size();
    const auto before = status_kib("VmRSS");
    const auto result = f.run(plan);
    const auto peak = status_kib("VmHWM");

    EXPECT_EQ(result.status, CleanupActionStatus::completed) << c.name;
    EXPECT_EQ(result.failed_item_count, 0U) << c.name;
    EXPECT_EQ(result.affected_item_count, 2U) << c.name;
    if (c.whole_root) {
        EXPECT_FALSE(fs::exists(f.root)) << c.name;
    } else {
        EXPECT_TRUE(fs::is_empty(f.root)) << c.name;
    }
    // Whole paths are resolved for the root, never per entry.
    EXPECT_LE(hooked.path_calls, 8U) << c.name;
    // A few dozen calls per level at most, whatever the level.
    EXPECT_LE(hooked.calls, static_cast<std::size_t>(c.depth) * 40) << c.name;
    // A path kept per level takes gigabytes on the deep chain; frames of names and handles a few
    // hundred bytes each.
    EXPECT_LT(live_peak - live_before, 16U << 20) << c.name;
    ASSERT_TRUE(before && peak);
    EXPECT_LT(*peak - std::min(*peak, *before), 64U << 10) << c.name << ": peak " << *peak << " KiB";
}

INSTANTIATE_TEST_SUITE_P(EveryMatcherKind, DeepRuleRoot, ::testing::ValuesIn(depth_cases()),
                         [](const ::testing::TestParamInfo<DepthCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace sorrelbay::core::cleanup

#endif
