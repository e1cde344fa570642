/*
 * Tests the process-wide special cleaner registry: which rule ids it accepts, the fixed order and
 * placeholder shape of the rows it lists, the order in which group previews run, and the per-rule
 * results a dispatch returns for missing tools, cancellation and a real AI model deletion.
 * Expected totals are always 26 fixed rules plus however many rules the project-artifact catalog
 * yields. The tests share process state: the AI model preview snapshot store, which a listing
 * empties and a preview fills for a later dispatch, and model environment variables scoped by
 * ClearedModelEnvironment and ScopedEnv.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_snapshot_store.hpp"
#include "core/cleanup/cleaners/command_cleaner.hpp"
#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_group.hpp"
#include "core/cleanup/cleaners/windows_system_cleanup_table.hpp"
#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "core/cleanup/rules/running_platform.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/ai_model_store/ai_model_test_support.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using namespace fakes;

// The groups and the registry of this process, as the cleaners' table builds them.

std::vector<std::string> row_ids(const std::vector<RuleScanResult>& rows) {
    // Keeps only the rule ids, in order, so two row lists can be compared by identity and order
    // alone.
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.rule_id);
    return ids;
}

// A catalog that fails to load counts as zero rules, so the expected totals below drop to the 26
// fixed rules.
std::uint64_t project_rule_count() {
    const auto catalog = cleaners::project_artifacts::project_artifact_catalog_rules();
    return catalog ? catalog->size() : 0;
}

TEST(SpecialCleanerRegistry, ProcessRegistryKnowsItsRulesExactly) {
    // Matching is exact: a trailing space, a changed letter case, the singular "toolchain", the
    // empty string and another prefix are all rejected.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"special.conda-cache", true},
        {"special.docker-build-cache", true},
        {"special.rust-toolchains", true},
        {"special.macos-universal-binaries", true},
        {"special.docker-build-cache ", false},
        {"Special.conda-cache", false},
        {"special.Dropbox-cache", false},
        {"special.ai-model-ollama ", false},
        {"special.rust-toolchain", false},
        {"", false},
        {"app.docker-build-cache", false},
    };
    for (const auto& [id, special] : cases) EXPECT_EQ(is_special_cleaner_rule(id), special) << id;
    // Every AI provider's rule id must be known, whatever the provider list holds.
    for (const auto& provider : ai_models::ai_model_providers()) {
        EXPECT_TRUE(is_special_cleaner_rule(provider.rule_id)) << provider.rule_id;
    }
    // The 26 fixed rules are the ones StaticRowsFollowTheFixedOrder lists before the project rows.
    EXPECT_EQ(count_special_cleaner_rules(), 26u + project_rule_count());
}

// A group shows its rows; only a group with a cleaner (the project-artifact rows have theirs) makes
// them special rules that an apply can reach. Rows nothing can apply are never selectable: on
// linux these are the Windows system items, which do not exist there and say so.
TEST(SpecialCleanerRegistry, OnlyRowsOfABuiltCleanerAreSpecialRules) {
    const FixedToolCatalog catalog({}, true);
    // Scopes the model environment for this test, so the AI groups' previews do not read the
    // machine's own settings.
    ai_models::testing::ClearedModelEnvironment cleared;
    CleanerGroupPreviewInput input;
    input.catalog = &catalog;
    // The project-artifact group is held apart from special_cleaner_groups(), so it is appended
    // here to have its rows checked too.
    std::vector<const SpecialRowGroup*> groups(special_cleaner_groups().begin(), special_cleaner_groups().end());
    const auto& projects = cleaners::project_artifacts::project_artifact_group();
    groups.push_back(&projects);
    for (const auto* group : groups) {
        const bool applicable = group->cleaner() != nullptr || group == &projects;
        auto rows = group->fallback_rows();
        // A group's fallback rows are its full rule set, one row per rule.
        EXPECT_EQ(rows.size(), group->rule_count()) << group->group_name();
        auto previewed = group->preview(input);
        // The preview must report the same rules in the same order as the fallback rows.
        EXPECT_EQ(row_ids(previewed), row_ids(rows)) << group->group_name();
        // Both the fallback and the previewed rows go through the checks below.
        rows.insert(rows.end(), previewed.begin(), previewed.end());
        for (const auto& row : rows) {
            EXPECT_EQ(is_special_cleaner_rule(row.rule_id), applicable) << row.rule_id;
            if (!applicable) {
                EXPECT_FALSE(row.selectable) << row.rule_id;
                EXPECT_TRUE(is_windows_system_cleanup_rule_id(row.rule_id)) << row.rule_id;
                EXPECT_EQ(row.status, RuleScanStatus::notApplicable) << row.rule_id;
                EXPECT_FALSE(row.available) << row.rule_id;
            }
        }
    }
}

TEST(SpecialCleanerRegistry, StaticRowsFollowTheFixedOrder) {
    struct Expected {
        std::string id;
        RuleCategory category;
        bool recommended = false;
        bool requires_app_close = false;
        // Items that do not exist on this platform are not applicable rather than uninspected.
        bool absent = false;
    };
    std::vector<Expected> expected = {{"special.conda-cache", RuleCategory::development},
                                      {"special.docker-build-cache", RuleCategory::container}};
    for (const auto& provider : ai_models::ai_model_providers()) {
        // An AI row requires closing the app exactly when its provider names processes to look
        // for.
        expected.push_back({std::string(provider.rule_id), RuleCategory::ai, false, !provider.process_names.empty()});
    }
    expected.push_back({"special.codex-archived-sessions", RuleCategory::development});
    expected.push_back({"special.rust-toolchains", RuleCategory::development});
    expected.push_back({"special.macos-universal-binaries", RuleCategory::applicationOptimization});
    expected.push_back({"special.dropbox-cache", RuleCategory::application, true, true});
    // Windows entries keep the table's recommendation and are absent on every platform but
    // Windows.
    for (const auto& entry : kWindowsSystemCleanups) {
        expected.push_back({std::string(entry.rule_id), RuleCategory::system, entry.recommended_selected, false,
                            rules::kRunningPlatform != rules::SourcePlatform::Windows});
    }
    // Checked before the project rows are added, so a change to the fixed rules fails here first.
    ASSERT_EQ(expected.size(), 26u);
    const auto catalog = cleaners::project_artifacts::project_artifact_catalog_rules();
    ASSERT_TRUE(catalog) << catalog.error();
    // Project rows come last, in catalog order.
    for (const auto& rule : *catalog) expected.push_back({rule.id, RuleCategory::project});

    // The listing drops the AI previews this process stored, so no apply deletes from them.
    ai_models::AiModelPreviewSnapshotStore& snapshots = ai_models::ai_model_preview_snapshot_store();
    // An empty stored snapshot is enough to prove the listing removes it.
    snapshots.store("special.ai-model-hugging-face", std::vector<ai_models::AiModelCandidate>{});
    const auto rows = list_special_cleaner_rules();
    EXPECT_FALSE(snapshots.lookup("special.ai-model-hugging-face"));

    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows.size(), count_special_cleaner_rules());
    EXPECT_EQ(rows.back().rule_id, catalog->back().id);
    // Every listed row is a placeholder: limited, or notApplicable when absent, never selectable,
    // with no sources, zero counts and recoverable risk.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row.rule_id, expected[i].id) << i;
        EXPECT_EQ(row.category, expected[i].category) << row.rule_id;
        EXPECT_EQ(row.group, rule_group_of_category(expected[i].category)) << row.rule_id;
        EXPECT_EQ(row.recommended_selected, expected[i].recommended) << row.rule_id;
        EXPECT_EQ(row.requires_app_close, expected[i].requires_app_close) << row.rule_id;
        EXPECT_EQ(row.status, expected[i].absent ? RuleScanStatus::notApplicable : RuleScanStatus::limited)
            << row.rule_id;
        EXPECT_EQ(row.available, !expected[i].absent) << row.rule_id;
        EXPECT_FALSE(row.selectable || row.default_selected || row.sources_truncated) << row.rule_id;
        EXPECT_EQ(row.risk, RuleRisk::recoverable) << row.rule_id;
        // The unsigned sum is zero only if all four counts are zero.
        EXPECT_EQ(row.bytes + row.file_count + row.source_count + row.scan_elapsed_ms, 0u) << row.rule_id;
        EXPECT_TRUE(row.sources.empty() && row.running_processes.empty()) << row.rule_id;
    }
}

TEST(SpecialCleanerRegistry, AFailedProjectCatalogLeavesTheTwentySixOthers) {
    // A placeholder group built from a failed catalog result stands where the project group would
    // be.
    const PlaceholderRowGroup no_projects(
        "projectArtifacts",
        project_artifact_placeholder_rows(Unexpected(std::string("the project-artifact catalog is broken"))));
    const SpecialCleanerRegistry registry(&no_projects, nullptr, special_cleaner_groups());
    EXPECT_EQ(registry.count_special_cleaner_rules(), 26u);
    const auto rows = registry.list_special_cleaner_rules();
    ASSERT_EQ(rows.size(), 26u);
    // With no project rows, the last row is the last Windows table entry.
    EXPECT_EQ(rows.back().rule_id, "special.windows-previous-installations");
}

TEST(SpecialCleanerRegistry, ProcessPreviewRunsTheEightGroupsProjectsFirst) {
    // Debug capture keeps the per-group finish lines that are parsed below to learn the run order.
    sorrelbay::test::LogCapture logs("sorrelbay_core::cleanup::cleaners=debug");
    ai_models::testing::ClearedModelEnvironment cleared;
    // No tool is listed and absence is vouched for: nothing can start, the rows say so.
    const FixedToolCatalog catalog({}, true);
    CleanerGroupPreviewInput input;
    input.catalog = &catalog;
    // Nothing is cancelled, so every group runs and logs its finish line.
    input.cancellation = util::never_cancelled();
    const auto rows = preview_cleaner_groups(input);
    // Preview rows come back in the same order as the listing.
    EXPECT_EQ(row_ids(rows), row_ids(list_special_cleaner_rules()));
    ASSERT_EQ(rows.size(), 26u + project_rule_count());
    // With no tool listed, each tool-backed rule reports notApplicable and unavailable.
    const std::vector<std::pair<std::string_view, RuleScanStatus>> tools = {
        {"special.conda-cache", RuleScanStatus::notApplicable},
        {"special.docker-build-cache", RuleScanStatus::notApplicable},
        {"special.rust-toolchains", RuleScanStatus::notApplicable},
        {"special.macos-universal-binaries", RuleScanStatus::notApplicable},
    };
    for (const auto& [id, status] : tools) {
        // The init-capture rebinds id because a structured binding cannot be captured directly
        // before C++20.
        const auto row = std::find_if(rows.begin(), rows.end(), [&, &id = id](const auto& r) { return r.rule_id == id; });
        ASSERT_NE(row, rows.end()) << id;
        EXPECT_EQ(row->status, status) << id;
        EXPECT_FALSE(row->available) << id;
    }
    std::vector<std::string> groups;
    for (const auto& line : logs.matching({"DEBUG", "cleanup_cleaner_group_preview_finished group="})) {
        // Six is the length of "group="; the name ends at the next space, so "group=aiModel x"
        // yields "aiModel".
        const auto start = line.find("group=") + 6;
        groups.push_back(line.substr(start, line.find(' ', start) - start));
    }
    // Projects run first, then the remaining groups in registry order.
    EXPECT_EQ(groups, (std::vector<std::string>{"projectArtifacts", "registered", "aiModel", "codexArchivedSessions",
                                                "rustToolchains", "universalBinary", "dropboxCache", "windowsSystem"}));
}

// Builds a dispatch with a fresh, uncancelled flag and no selections.
SpecialCleanerDispatchInput process_dispatch(std::vector<std::string> rule_ids,
                                             const applications::ApplicationInventory& catalog) {
    SpecialCleanerDispatchInput input;
    input.rule_ids = std::move(rule_ids);
    input.catalog = &catalog;
    input.cancel_flag = util::make_cancel_flag();
    return input;
}

TEST(SpecialCleanerRegistry, ProcessDispatchOfEachBuiltCleanerWithoutItsTool) {
    const FixedToolCatalog no_tools({}, true);
    (void)list_special_cleaner_rules();  // no AI preview stored
    // Only conda gets a source selection, which a command cleaner refuses.
    const SourceSelectionMap selections{{"special.conda-cache", SourceFilter{{"/x"}, false}}};
    auto input = process_dispatch({"special.macos-universal-binaries", "special.conda-cache", "special.rust-toolchains",
                                   "special.ai-model-hugging-face", "special.docker-build-cache"},
                                  no_tools);
    input.selections = &selections;
    // Universal binaries are unavailable; a command cleaner takes no selection and is refused before
    // it looks for its tool; rustup and docker are missing; no AI preview of this process to delete from.
    const std::vector<std::tuple<CleanupActionStatus, CleanupReasonCode, CleanupActionKind>> expected = {
        {CleanupActionStatus::failed, CleanupReasonCode::cleanerUnavailable, CleanupActionKind::optimize},
        {CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, CleanupActionKind::command},
        {CleanupActionStatus::failed, CleanupReasonCode::requiredToolUnavailable, CleanupActionKind::command},
        {CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, CleanupActionKind::delete_},
        {CleanupActionStatus::failed, CleanupReasonCode::requiredToolUnavailable, CleanupActionKind::command},
    };
    const auto results = dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(results[i].rule_id, input.rule_ids[i]);
        const auto& [status, reason, kind] = expected[i];
        EXPECT_EQ(results[i].status, status) << input.rule_ids[i];
        EXPECT_EQ(results[i].reason_code, reason) << input.rule_ids[i];
        EXPECT_EQ(results[i].action_kind, kind) << input.rule_ids[i];
        // Every refusal counts one failed item and releases nothing.
        EXPECT_EQ(results[i].failed_item_count, 1u) << input.rule_ids[i];
        EXPECT_EQ(results[i].released_bytes + results[i].affected_item_count, 0u) << input.rule_ids[i];
    }
}

TEST(SpecialCleanerRegistry, ProcessDispatchCancelledBeforeItStartsRunsNothing) {
    const FixedToolCatalog no_tools({}, true);
    auto input = process_dispatch({"special.ai-model-ollama", "special.rust-toolchains", "special.macos-universal-binaries",
                                   "special.docker-build-cache", "special.ai-model-jan"},
                                  no_tools);
    // The flag is set before dispatch, so no cleaner starts.
    input.cancel_flag->store(true);
    const std::vector<CleanupActionKind> kinds = {CleanupActionKind::delete_, CleanupActionKind::command,
                                                  CleanupActionKind::optimize, CleanupActionKind::command,
                                                  CleanupActionKind::delete_};
    const auto results = dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Each result must equal the canonical cancelled result for its rule's kind: delete for AI
        // models, command for rust and docker, optimize for universal binaries.
        EXPECT_EQ(results[i], build_cancelled_action_result(input.rule_ids[i], kinds[i])) << input.rule_ids[i];
    }
}

// The product's own path: the preview of the scan records the models, the apply deletes them
// through the real permanent deletion, and a link inside a model is never followed.
TEST(SpecialCleanerRegistry, AiModelApplyDeletesWhatThePreviewRecorded) {
    namespace fs = std::filesystem;
    using ai_models::testing::write_sized;
    sorrelbay::test::TempDir tmp;
    const fs::path hub = tmp.path() / "hub";
    // Two models of 10 and 20 bytes make the 30 bytes expected below.
    write_sized(hub / "models--a" / "w", 10);
    write_sized(hub / "models--b" / "w", 20);
    // Skipped when the deletion guard refuses the temporary directory.
    if (!ai_models::testing::guard_accepts(hub)) GTEST_SKIP() << "the sandbox lies below a mount";
    ai_models::testing::ClearedModelEnvironment cleared;
    sorrelbay::test::ScopedEnv hub_cache("HF_HUB_CACHE", hub.string().c_str());
#if !defined(_WIN32)
    write_sized(tmp.path() / "outside" / "precious", 4);
    // The link target's 4 bytes must not be counted: the preview reports 30, not 34.
    fs::create_directory_symlink(tmp.path() / "outside", hub / "models--b" / "zz-link");
#endif

    const FixedToolCatalog no_tools({}, true);
    CleanerGroupPreviewInput preview;
    preview.catalog = &no_tools;
    // The preview records the found models in the snapshot store that the dispatch reads.
    const auto rows = preview_cleaner_groups(preview);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& r) { return r.rule_id == "special.ai-model-hugging-face"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->status, RuleScanStatus::found);
    EXPECT_EQ(row->bytes, 30u);

    // No selections are given, so the dispatch deletes every model the preview recorded.
    const auto results = dispatch_special_cleaner(process_dispatch({"special.ai-model-hugging-face"}, no_tools));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].action_kind, CleanupActionKind::delete_);
    EXPECT_EQ(results[0].bytes_expected, 30u);
    EXPECT_FALSE(fs::exists(hub / "models--a"));
    EXPECT_EQ(results[0].status, CleanupActionStatus::completed);
    EXPECT_EQ(results[0].released_bytes, 30u);
    EXPECT_FALSE(fs::exists(hub / "models--b"));
#if !defined(_WIN32)
    // The link inside models--b went with it; what it pointed to stays.
    EXPECT_EQ(sorrelbay::test::read_file(tmp.path() / "outside" / "precious"), "xxxx");
#endif
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
