// The scan's root task measurement and the apply's preflight measure on a chain of directories
// tens of thousands of levels deep: the same numbers as on a shallow tree, with memory that stays
// flat in the depth and whole paths resolved for the root only.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/cleanup/requests/directory_tree_measure.hpp"
#include "core/cleanup/scan/root_task_measurement.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/apply/rule_execution_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"
#include "unit/core/filesystem/walk_memory.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using rules::CompiledMatcherKind;

constexpr int kDeep = 20000;

// A chain "chain/d/d/.../d" with a file at the top and one at the bottom, a link to the outside
// and a staging directory at the top; removed before the sandbox is.
struct DeepChain {
    test::RuleFixture f;
    fs::path chain = f.root / "chain";

    DeepChain() {
        test::write_file(f.outside / "big.tmp", "outside bytes");
        fs::create_directories(chain);
        fs::create_directory_symlink(f.outside, f.root / "link");
        fs::create_directories(f.root / ".sorrelbay-delete-1-1" / "target");
        test::write_file(f.root / ".sorrelbay-delete-1-1" / "target" / "kept.tmp", "staged");
        EXPECT_TRUE(test::make_directory_chain(chain, kDeep, "d", "x.tmp", 0, true));
        test::write_file(f.root / "x.tmp", "1");
    }
    ~DeepChain() {
        if (auto target = filesystem::open_deletion_target(chain)) {
            (void)filesystem::permanently_delete_directory_tree(std::move(*target), util::never_cancelled());
        }
    }
};

// Watches the live heap on every stat of the walk, and the process's resident peak.
struct MemoryWatch {
    test::HookedDeletionFs hooked;
    std::size_t live_before = test::live_heap_bytes();
    std::size_t live_peak = live_before;
    std::size_t stats = 0;
    std::optional<std::uint64_t> rss_before;

    MemoryWatch() {
        hooked.after_stat = [this](const auto&, const auto&, auto&) -> Result<void, platform::IoError> {
            live_peak = std::max(live_peak, test::live_heap_bytes());
            if (++stats % 1024 == 0) test::purge_sanitizer_allocator();
            return {};
        };
        test::reset_peak_resident_size();
        rss_before = test::status_kib("VmRSS");
    }

    void expect_flat(const char* what) {
        const auto peak = test::status_kib("VmHWM");
        // A path kept per level takes gigabytes here; frames of names and handles a few hundred
        // bytes each, and the one path built for a file a megabyte or two.
        EXPECT_LT(live_peak - live_before, 16U << 20) << what;
        ASSERT_TRUE(rss_before && peak);
        EXPECT_LT(*peak - std::min(*peak, *rss_before), 32U << 10) << what << ": peak " << *peak << " KiB";
        // Whole paths are resolved for the root, never per level.
        EXPECT_LE(hooked.path_calls, 8U) << what;
        EXPECT_LE(hooked.calls, static_cast<std::size_t>(kDeep) * 8) << what;
    }
};

TEST(MeasurementDepth, ThePreflightMeasureOfADeepTreeStaysFlat) {
    DeepChain tree;
    MemoryWatch watch;
    const auto measure = measure_matching_directory_tree(
        watch.hooked, tree.f.root, tree.f.root,
        [](const WalkedEntry& entry, const platform::EntryFacts&) { return entry.name.extension() == ".tmp"; },
        [](const WalkedEntry&, const platform::EntryFacts&) { return true; }, {});
    // Two files of one byte (beside the chain and at its bottom); the link is skipped, the
    // staging directory passed over.
    EXPECT_EQ(measure, (DirectoryTreeMeasure{2, 2, 1}));
    watch.expect_flat("preflight");
}

TEST(MeasurementDepth, TheScanMeasurementOfADeepTreeStaysFlat) {
    DeepChain tree;
    const auto plan =
        test::plan_of({test::rule_of("test.deep", {tree.f.root}, test::extension_matcher("tmp"))});
    ASSERT_EQ(plan.root_tasks.size(), 1U);
    MemoryWatch watch;
    ScanProgressReporter reporter(1, nullptr, 1);
    std::atomic<bool> cancel{false};
    const CleanupExclusions none;
    const MeasurementContext context{plan.root_tasks.front(), plan.rules, reporter, cancel, none, watch.hooked, {}};
    TaskMaps maps;
    aggregate_directory_totals(context, maps);
    EXPECT_EQ(maps.totals[0].bytes, 2U);
    EXPECT_EQ(maps.totals[0].file_count, 2U);
    EXPECT_EQ(maps.totals[0].skipped_count, 1U);
    EXPECT_EQ(reporter.items_scanned(), 2U);
    watch.expect_flat("scan");
}

// The aggregate fast path passes over staging directories too, like every walk.
TEST(MeasurementDepth, TheAggregateFastPathSkipsStagingDirectories) {
    test::RuleFixture f;
    test::write_file(f.root / "a.bin", "aaaa");
    fs::create_directories(f.root / ".sorrelbay-delete-7-3" / "target");
    test::write_file(f.root / ".sorrelbay-delete-7-3" / "target" / "left.bin", "left behind");
    fs::create_directories(f.root / "sub");
    test::write_file(f.root / "sub" / "b.bin", "bb");
    auto aggregate = platform::aggregate_directory(f.root, platform::DirectoryAggregateMode::cleanup, {}, {}, {});
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(aggregate->total_bytes, 6U);
    EXPECT_EQ(aggregate->total_files, 2U);
    EXPECT_EQ(aggregate->skipped_entry_count, 0U);
    for (const auto& entry : aggregate->entries) {
        EXPECT_EQ(entry.path.filename().string().rfind(".sorrelbay-delete-", 0), std::string::npos);
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup

#endif
