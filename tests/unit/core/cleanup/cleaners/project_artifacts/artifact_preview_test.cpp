/*
 * Tests turning planned candidates into scan rows. build_project_artifact_scan_row is first
 * checked alone with hand-made candidates. preview_project_artifacts is then checked end to end
 * over real trees in a temporary directory, with index updates discarded and no assistant services
 * unless a test sets them. The row tests cover status, totals, source ordering and fixed row
 * fields. The preview tests cover catalog and plan failures and the guard on outputs inside a
 * checkout the assistant owns.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_preview.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;
using testing_support::make_rule;

// Only path, sizes and the incomplete flag are set; project root, modification time and checkout
// keep their defaults.
PlannedArtifactCandidate candidate(std::string path, std::uint64_t bytes, std::uint64_t files, bool incomplete = false) {
    PlannedArtifactCandidate c;
    c.path = fs::path(path);
    c.bytes = bytes;
    c.file_count = files;
    c.measurement_incomplete = incomplete;
    return c;
}

TEST(ProjectArtifactScanRow, StatusAndFiguresFollowTheCandidates) {
    struct Case {
        const char* name;
        std::vector<PlannedArtifactCandidate> candidates;
        bool plan_incomplete;
        RuleScanStatus status;
        std::uint64_t bytes;
        std::uint64_t files;
    };
    // Traced from the cases: with the plan complete and some complete candidate holding bytes, the
    // rule is found and totals count complete candidates only (5 bytes, 1 file). If an incomplete
    // candidate or an incomplete plan decides the status, it is limited and totals count all
    // candidates (10+0 bytes, 2+3 files). Zero bytes with nothing incomplete is clean. Byte sums
    // stop at UINT64_MAX instead of wrapping.
    const std::vector<Case> cases = {
        {"none", {}, false, RuleScanStatus::clean, 0, 0},
        {"none, plan cut short", {}, true, RuleScanStatus::limited, 0, 0},
        {"empty complete and incomplete", {candidate("/a", 0, 2), candidate("/b", 10, 3, true)}, false,
         RuleScanStatus::limited, 10, 5},
        {"complete counts alone", {candidate("/a", 5, 1), candidate("/b", 7, 4, true)}, false, RuleScanStatus::found, 5,
         1},
        {"plan cut short counts all", {candidate("/a", 5, 1), candidate("/b", 7, 4, true)}, true,
         RuleScanStatus::limited, 12, 5},
        {"complete but empty", {candidate("/a", 0, 3)}, false, RuleScanStatus::clean, 0, 3},
        {"sums saturate", {candidate("/a", UINT64_MAX, 1, true), candidate("/b", 1, 1)}, true, RuleScanStatus::limited,
         UINT64_MAX, 2},
    };
    for (const auto& c : cases) {
        PlannedArtifactRule rule{make_rule("project.x", {"m"}), c.candidates};
        // The arguments 3000 and 30 give scan_elapsed_ms 100, that is 3000 / 30. The next test
        // passes 7 and 0 and gets 7 back unchanged.
        const auto row = build_project_artifact_scan_row(rule, 3000, 30, c.plan_incomplete);
        EXPECT_EQ(row.status, c.status) << c.name;
        EXPECT_EQ(row.bytes, c.bytes) << c.name;
        EXPECT_EQ(row.file_count, c.files) << c.name;
        // A row can be selected exactly when its status is found.
        EXPECT_EQ(row.selectable, c.status == RuleScanStatus::found) << c.name;
        EXPECT_EQ(row.source_count, c.candidates.size()) << c.name;
        EXPECT_EQ(row.sources.size(), c.candidates.size()) << c.name;
        EXPECT_EQ(row.scan_elapsed_ms, 100u) << c.name;
        EXPECT_EQ(row.rule_id, "project.x");
        EXPECT_EQ(row.category, RuleCategory::project);
        EXPECT_EQ(row.group, RuleGroup::project);
        EXPECT_EQ(row.risk, RuleRisk::recoverable);
        EXPECT_TRUE(row.available);
        EXPECT_FALSE(row.default_selected || row.recommended_selected || row.requires_app_close ||
                     row.sources_truncated);
    }
}

TEST(ProjectArtifactScanRow, SamplesLargestFirstThenByPath) {
    auto incomplete = candidate("/p/c", 9, 1, true);
    incomplete.latest_modification_ms = 1234;
    PlannedArtifactRule rule{make_rule("project.x", {"m"}),
                             {candidate("/p/b", 5, 1), incomplete, candidate("/p/a", 5, 2)}};
    // Sources are ordered largest first: c with 9 bytes, then a and b with 5 each, tied and
    // ordered by path. The incomplete one carries its block reason and modification time.
    const auto row = build_project_artifact_scan_row(rule, 7, 0, false);
    ASSERT_EQ(row.sources.size(), 3u);
    EXPECT_EQ(row.sources[0].path, platform::platform_display_path(fs::path("/p/c")));
    EXPECT_EQ(row.sources[0].block_reason, SourceBlockReason::incompleteMeasurement);
    EXPECT_EQ(row.sources[0].modified_at_ms, 1234u);
    EXPECT_EQ(row.sources[1].path, platform::platform_display_path(fs::path("/p/a")));
    EXPECT_EQ(row.sources[1].file_count, 2u);
    EXPECT_FALSE(row.sources[1].block_reason.has_value());
    EXPECT_EQ(row.sources[2].path, platform::platform_display_path(fs::path("/p/b")));
    EXPECT_EQ(row.scan_elapsed_ms, 7u);
}

class ProjectArtifactPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = canonical_dir(dir_.path());
        // Index updates are discarded; these tests only read rows.
        services_.update_root_index = [](const std::vector<fs::path>&) {};
        services_.codex = {};
        input_.cancellation = util::never_cancelled();
    }

    std::vector<RuleScanResult> preview(std::vector<fs::path> roots) {
        input_.configured_roots.clear();
        for (const auto& root : roots) input_.configured_roots.push_back(root.string());
        return preview_project_artifacts(input_, std::span<const CompiledProjectArtifactRule>(rules_), services_);
    }

    test::TempDir dir_;
    fs::path base_;
    ProjectArtifactPlanServices services_ = system_project_artifact_plan_services();
    ProjectArtifactPreviewInput input_;
    // Node and rust rules, so every preview gives two rows in that order.
    std::vector<CompiledProjectArtifactRule> rules_ = testing_support::node_and_rust_rules();
};

TEST_F(ProjectArtifactPreviewTest, FailedCatalogGivesNoRowsAndFailedPlanThePlaceholders) {
    {
        test::LogCapture log("error");
        const Result<std::span<const CompiledProjectArtifactRule>, std::string> broken =
            Unexpected(std::string("the catalog is broken"));
        // A catalog that failed to load gives no rows at all, plus one error line.
        EXPECT_TRUE(preview_project_artifacts(input_, broken, services_).empty());
        EXPECT_EQ(log.matching({"ERROR", "project_artifact_catalog_load_failed", "the catalog is broken"}).size(), 1u);
    }
    // Thirty-three roots fail the plan. Each rule then still gets a limited, unselectable
    // placeholder row and one warning is logged.
    std::vector<fs::path> too_many(33, base_);
    test::LogCapture log("warn");
    const auto rows = preview(too_many);
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].rule_id, rules_[i].id);
        EXPECT_EQ(rows[i].status, RuleScanStatus::limited);
        EXPECT_FALSE(rows[i].selectable);
    }
    EXPECT_EQ(log.matching({"WARN", "project_artifact_preview_failed", "at most 32 roots"}).size(), 1u);
}

TEST_F(ProjectArtifactPreviewTest, RowsPerRuleWithTheAssistantsGuard) {
    make_file(base_ / "src" / "web" / "package.json");
    make_file(base_ / "src" / "web" / "node_modules" / "a.js", "abcd");
    make_file(base_ / "src" / "held" / "package.json");
    make_file(base_ / "src" / "held" / "node_modules" / "b.js", "12");
    const fs::path held = base_ / "src" / "held";
    // held is reported as an assistant checkout; web is not.
    services_.codex.find_owned_checkout = [held](const fs::path& root, const std::optional<fs::path>&) {
        return root == held ? std::optional<fs::path>(held) : std::nullopt;
    };
    int writer_checks = 0;
    // The assistant is reported as running; the count shows this is asked once per preview.
    services_.codex.running_writers = [&]() -> Result<std::vector<std::string>, std::string> {
        ++writer_checks;
        return std::vector<std::string>{"Codex"};
    };
    // The measurement workers report from their own threads.
    std::mutex reported_lock;
    std::vector<fs::path> reported;
    input_.path_progress = [&](const fs::path& p) {
        const std::lock_guard lock(reported_lock);
        reported.push_back(p);
    };
    const auto rows = preview({base_ / "src"});
    ASSERT_EQ(rows.size(), 2u);
    const auto& node = rows[0];
    EXPECT_EQ(node.rule_id, "project.node");
    EXPECT_EQ(node.status, RuleScanStatus::found);
    EXPECT_TRUE(node.selectable);
    // 4 bytes from web plus 2 from held: the held output still counts, but the row needs the
    // assistant closed.
    EXPECT_EQ(node.bytes, 6u);
    EXPECT_EQ(node.running_processes, std::vector<std::string>{"Codex"});
    EXPECT_TRUE(node.requires_app_close);
    // Largest first: web's 4 bytes before held's 2, and only held's source is blocked.
    ASSERT_EQ(node.sources.size(), 2u);
    EXPECT_EQ(node.sources[0].path, platform::platform_display_path(base_ / "src" / "web" / "node_modules"));
    EXPECT_FALSE(node.sources[0].block_reason.has_value());
    EXPECT_EQ(node.sources[1].block_reason, SourceBlockReason::requiresClose);
    EXPECT_EQ(rows[1].status, RuleScanStatus::clean);
    EXPECT_EQ(writer_checks, 1);
    EXPECT_FALSE(reported.empty());

    // Unknown whether the assistant writes: the held output no longer counts.
    services_.codex.running_writers = {};
    const auto unknown = preview({base_ / "src"});
    EXPECT_EQ(unknown[0].bytes, 4u);
    EXPECT_EQ(unknown[0].sources[1].block_reason, SourceBlockReason::incompleteMeasurement);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
