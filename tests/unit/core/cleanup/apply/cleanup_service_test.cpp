// The cleanup service end to end on real temporary trees, with the machine's inventory, process
// list and wall clock replaced: request checks, progress, dry runs, deletion, cancellation and the
// history hand-off.

#include "core/cleanup/apply/cleanup_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/applications/application_catalog.hpp"
#include "core/cleanup/rules/custom_rules.hpp"
#include "core/history/history_store.hpp"
#include "core/shared/operation_coordinator.hpp"
#include "platform/command/file_identity.hpp"
#include "support/fake_tools.hpp"
#include "support/log_capture.hpp"
#include "support/process_storage.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/apply/custom_log_rule.hpp"
#include "unit/core/cleanup/apply/recording_execution_sink.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

// A group of special rules that answers each apply with fixed expected bytes.
class FakeSpecialGroup final : public SpecialCleanerGroup {
public:
    // The group is built from a list of rule ids; every answer below is fixed, so a test can tell
    // from the results which of its rules the service applied.
    explicit FakeSpecialGroup(std::vector<std::string> ids) : ids_(std::move(ids)) {}
    std::string_view group_name() const override { return "fake"; }
    // Exact, case-sensitive match by linear search; listing "custom.mine" here makes the group
    // claim a rule that is also a custom rule, which the request-failure table relies on.
    bool owns_rule(std::string_view id) const override { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
    std::uint64_t rule_count() const override { return ids_.size(); }
    std::vector<RuleScanResult> fallback_rows() const override { return {}; }
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput&) const override { return {}; }
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::command; }
    bool takes_source_selection(std::string_view) const override { return false; }
    // The source filter is ignored; nothing is released, and only the status follows the dry-run
    // flag.
    CleanupActionResult apply(std::string_view id, const SourceFilter*, const SpecialCleanerDispatchInput& input) const override {
        CleanupActionResult result;
        result.rule_id = std::string(id);
        result.action_kind = CleanupActionKind::command;
        result.status = input.dry_run ? CleanupActionStatus::previewed : CleanupActionStatus::completed;
        // For example "special.fake-one" gives 16 and "special.fake-three" gives 18, so a total of
        // 34 shows both rules were applied once each.
        result.bytes_expected = id.size();  // distinct per rule
        return result;
    }

private:
    std::vector<std::string> ids_;
};

// Member order matters: group must exist before groups takes its address, and groups before the
// registry is built over it; keep the object in place, since a copy's array would still point at
// the original's group.
struct FakeRegistry {
    explicit FakeRegistry(std::vector<std::string> ids) : group(std::move(ids)) {}
    FakeSpecialGroup group;
    std::array<const SpecialRowGroup*, 1> groups{&group};
    SpecialCleanerRegistry registry{nullptr, nullptr, groups};
};

// Starts from the defaults and replaces only what depends on the machine: no applications or
// tools, no running processes, and a fixed clock, which the dry-run test sees again as plan id
// "plan-1700000000000".
CleanupServiceServices test_services() {
    auto services = default_cleanup_service_services();
    services.capture_application_catalog = [] { return applications::empty_application_catalog(); };
    services.capture_process_index = [] {
        return Result<rules::RunningProcessIndex, std::string>(rules::RunningProcessIndex{});
    };
    services.now_unix_ms = [] { return std::uint64_t{1'700'000'000'000}; };
    return services;
}

// Only rule ids and the dry-run flag; no source selections, so each rule works on all of its
// directories.
CleanupExecutionRequest request_of(std::vector<std::string> ids, bool dry_run = false) {
    CleanupExecutionRequest request;
    request.selected_rule_ids = std::move(ids);
    request.dry_run = dry_run;
    return request;
}

// A rule root holding 42 bytes of logs in two files, and a file the rule does not match.
fs::path log_tree(const fs::path& base, const std::string& name) {
    const fs::path root = base / name;
    fs::create_directories(root / "sub");
    test::write_file(root / "a.log", std::string(40, 'a'));
    test::write_file(root / "sub" / "b.log", "bb");
    test::write_file(root / "keep.txt", "keep");
    return root;
}

class CleanupService : public ::testing::Test {
protected:
    // The history of these runs is stored under this directory; the unwritable-history test blocks
    // a file inside it.
    void SetUp() override { data_dir = test::sandbox_process_storage().data; }

    // Standard rules stay off unless asked for, so only the given custom rules are known to the
    // plan.
    CleanupServiceInputs inputs_with(std::vector<CustomCleanupRule> custom, bool standard = false) {
        CleanupServiceInputs inputs;
        // Unique in the process: the history joins records of one operation id.
        static int run_number = 0;
        inputs.operation_id_text = "deep-cleanup-test-" + std::to_string(++run_number);
        inputs.include_standard_rules = standard;
        inputs.custom_rules = std::move(custom);
        return inputs;
    }

    // Every run reports into the fixture's sink; by default nothing interrupts it and the test
    // services are used.
    CoreResult<CleanupExecutionResult> run(CleanupExecutionRequest request, CleanupServiceInputs inputs,
                                           const CleanupServiceServices& services = test_services(),
                                           const util::CancellationCheck& interrupted = {}) {
        return execute_cleanup(std::move(request), std::move(inputs), sink, interrupted, services);
    }

    // Reads the history back from storage rather than from the result, and returns the first
    // record with that operation id; an unreadable history counts the same as a missing record.
    std::optional<history::OperationRecord> stored_record(const std::string& operation_id) {
        auto records = history::load_history_records(process_storage_slot());
        if (!records) return std::nullopt;
        for (auto& record : *records) {
            if (record.operationId == operation_id) return record;
        }
        return std::nullopt;
    }

    fs::path data_dir;
    // Keeps every progress report in order; tests clear it or read its sequence of stage and rule
    // pairs.
    RecordingExecutionSink sink;
    test::TempDir dir;
};

// Each case breaks exactly one thing in an otherwise valid request that is not a dry run, and the
// message and error class show which check rejected it.
TEST_F(CleanupService, RequestFailuresInTheirOrderAndClasses) {
    const fs::path root = log_tree(dir.path(), "mine");
    auto catalog = rules::assemble_cleanup_rules({}, true);
    ASSERT_TRUE(catalog.has_value() && !catalog->empty());
    // Only the first letter's case changes, so the id is unknown only if ids are compared
    // case-sensitively.
    std::string catalog_id_other_case = catalog->front().id;
    catalog_id_other_case[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(catalog_id_other_case[0])));
    // Claims "custom.mine" as a special rule while the same id is also a custom rule.
    FakeRegistry both_kinds({"custom.mine"});

    struct Case {
        const char* name;
        std::vector<std::string> ids;
        bool standard = false;
        std::string operation_id = "deep-cleanup-1";
        std::vector<SourceSelection> selections;
        const SpecialCleanerRegistry* registry = nullptr;
        std::string message;
        CoreErrorCode code;
    };
    const Case cases[] = {
        {"nothing selected", {}, false, "deep-cleanup-1", {}, nullptr, "at least one cleanup rule must be selected",
         CoreErrorCode::InvalidRequest},
        {"blank operation id", {"custom.mine"}, false, " \t ", {}, nullptr,
         "deep cleanup operation id must not be empty", CoreErrorCode::InvalidRequest},
        {"duplicates", {"custom.mine", "custom.mine"}, false, "deep-cleanup-1", {}, nullptr,
         "the cleanup plan contains duplicate rules", CoreErrorCode::InvalidRequest},
        {"custom rule in another case", {"custom.Mine"}, false, "deep-cleanup-1", {}, nullptr,
         "the cleanup plan contains an unknown rule", CoreErrorCode::InvalidRequest},
        {"catalog rule in another case", {catalog_id_other_case}, true, "deep-cleanup-1", {}, nullptr,
         "the cleanup plan contains an unknown rule", CoreErrorCode::InvalidRequest},
        {"special rule without standard rules", {"special.conda-cache"}, false, "deep-cleanup-1", {}, nullptr,
         "the cleanup plan contains an unknown rule", CoreErrorCode::InvalidRequest},
        {"selection of an unselected rule", {"custom.mine"}, false, "deep-cleanup-1",
         {SourceSelection{"custom.other", {root.string()}, SourceSelectionMode::Include}}, nullptr,
         std::string(kSelectionOfUnselectedRule), CoreErrorCode::Unavailable},
        {"rule that is also a special rule", {"custom.mine"}, true, "deep-cleanup-1", {}, &both_kinds.registry,
         "cleanup execution planning did not preserve every selected rule", CoreErrorCode::Unavailable},
        {"selected source gone", {"custom.mine"}, false, "deep-cleanup-1",
         {SourceSelection{"custom.mine", {(root / "missing").string()}, SourceSelectionMode::Include}}, nullptr,
         std::string(kSelectedSourceUnavailable), CoreErrorCode::Unavailable},
    };
    // Every case gets fresh inputs with the same custom rule, its own operation id and its own
    // special-cleaner registry.
    for (const auto& c : cases) {
        // Reports from the previous case must not count against this one.
        sink.reports.clear();
        CleanupExecutionRequest request;
        request.selected_rule_ids = c.ids;
        request.source_selections = c.selections;
        auto inputs = inputs_with({custom_log_rule("mine", root)}, c.standard);
        inputs.operation_id_text = c.operation_id;
        auto services = test_services();
        services.special_cleaners = c.registry;
        auto result = run(std::move(request), std::move(inputs), services);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        // Only the measuring stage reports before it fails.
        if (c.message != kSelectedSourceUnavailable) {
            EXPECT_TRUE(sink.reports.empty()) << c.name;
        }
        // The run is not a dry run, so a surviving a.log shows that a rejected request deleted
        // nothing.
        EXPECT_TRUE(fs::exists(root / "a.log")) << c.name;
    }
}

TEST_F(CleanupService, DryRunMeasuresPreviewsAndRecordsWithoutDeleting) {
    const fs::path root = log_tree(dir.path(), "mine");
    // Captures the service's info-level log lines so the start and finish summaries can be
    // matched.
    test::LogCapture log("sorrelbay_core::cleanup::service=info");
    auto request = request_of({"custom.mine"}, true);
    auto inputs = inputs_with({custom_log_rule("mine", root)});
    const std::string operation_id = inputs.operation_id_text;
    auto result = run(std::move(request), std::move(inputs));
    ASSERT_TRUE(result.has_value()) << result.error().message;

    ASSERT_EQ(result->actions.size(), 1u);
    const auto& action = result->actions[0];
    EXPECT_EQ(action.status, CleanupActionStatus::previewed);
    // 42 is the two matched log files; keep.txt adds nothing.
    EXPECT_EQ(action.bytes_expected, 42u);
    EXPECT_EQ(action.released_bytes, 0u);
    EXPECT_EQ(action.affected_item_count, 0u);
    EXPECT_EQ(action.failed_item_count, 0u);
    EXPECT_EQ(result->expected_bytes, 42u);
    EXPECT_EQ(result->released_bytes, 0u);
    EXPECT_TRUE(result->dry_run);
    // The plan id is built from the fixed clock of the test services.
    EXPECT_EQ(result->plan_id, "plan-1700000000000");
    EXPECT_EQ(result->plan_hash.size(), 64u);
    EXPECT_TRUE(fs::exists(root / "a.log"));
    EXPECT_TRUE(fs::exists(root / "sub" / "b.log"));

    // A dry run is still recorded in the history, both in the returned record and in storage.
    EXPECT_TRUE(result->history_saved);
    ASSERT_NE(result->record, nullptr);
    EXPECT_EQ(result->record->operationId, operation_id);
    EXPECT_TRUE(result->record->dryRun);
    const auto stored = stored_record(operation_id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->dryRun);
    EXPECT_EQ(stored->expectedBytes, 42u);

    // One validating report without a rule, a start and an end report while the rule is measured,
    // a start and a completion report while cleaning, and one finalizing report.
    EXPECT_EQ(sink.sequence(), (std::vector<std::string>{"validating:-", "validating:custom.mine",
                                                         "validating:custom.mine", "cleaning:custom.mine",
                                                         "cleaning:custom.mine", "finalizing:-"}));
    // The report that ends the measurement carries the two matched items and their 42 bytes.
    const auto& validated = sink.reports[2].progress;
    EXPECT_EQ(validated.checked_item_count, 2u);
    EXPECT_EQ(validated.checked_bytes, 42u);
    // By the first cleaning report every planned rule has been validated.
    EXPECT_EQ(sink.reports[3].progress.validated_rule_count, sink.reports[3].progress.total_rule_count);

    // The fragments match the single start line in order; one filesystem rule, no cleaner rules,
    // and the one rule measured.
    EXPECT_EQ(log.matching({"cleanup_started operation_id=",
                            " rule_count=1 custom_rule_count=1 include_standard_rules=false filesystem_rule_count=1 "
                            "cleaner_rule_count=0 exclusion_count=0 measured_rule_count=1 validation_elapsed_ms=",
                            " rule_ids=[\"custom.mine\"] dry_run=true"})
                  .size(),
              1u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(log.matching({"cleanup_finished operation_id=",
                            " status=completed expected_bytes=42 released_bytes=0 affected_item_count=0 "
                            "failed_item_count=0 history_saved=true elapsed_ms="})
                  .size(),
              1u)
        << testing::PrintToString(log.lines());
}

TEST_F(CleanupService, RunDeletesOnlyWhatTheRuleOwnsInPlanOrder) {
    const fs::path first = log_tree(dir.path(), "first");
    const fs::path second = log_tree(dir.path(), "second");
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "dir");
    test::write_file(outside / "target.log", "outside");
    test::write_file(outside / "dir" / "inner.log", "outside");
#if !defined(_WIN32)
    fs::create_symlink(outside / "target.log", first / "link.log");
    fs::create_directory_symlink(outside / "dir", first / "dir-link");
#endif
    // The request lists the rules in the opposite order to the plan.
    auto request = request_of({"custom.second", "custom.first"});
    auto inputs = inputs_with({custom_log_rule("first", first), custom_log_rule("second", second)});
    const std::string operation_id = inputs.operation_id_text;
    auto result = run(std::move(request), std::move(inputs));
    ASSERT_TRUE(result.has_value()) << result.error().message;

    ASSERT_EQ(result->actions.size(), 2u);
    EXPECT_EQ(result->actions[0].rule_id, "custom.first");  // plan order, not request order
    EXPECT_EQ(result->actions[1].rule_id, "custom.second");
    EXPECT_EQ(result->actions[1].status, CleanupActionStatus::completed);
    // The second tree has no links, so its result is exactly the two log files.
    EXPECT_EQ(result->actions[1].released_bytes, 42u);
    EXPECT_EQ(result->actions[1].affected_item_count, 2u);
    // Only a lower bound, since the first rule's tree also holds the links.
    EXPECT_GE(result->released_bytes, 84u);
    for (const auto& root : {first, second}) {
        EXPECT_FALSE(fs::exists(root / "a.log"));
        EXPECT_FALSE(fs::exists(root / "sub" / "b.log"));
        EXPECT_TRUE(fs::exists(root / "keep.txt"));
    }
    // Neither link target nor the files below the linked directory may be touched.
    EXPECT_EQ(test::read_file(outside / "target.log"), "outside");
    EXPECT_EQ(test::read_file(outside / "dir" / "inner.log"), "outside");
#if !defined(_WIN32)
    // The links themselves stay as links after the run.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(first / "link.log")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(first / "dir-link")));
#endif
    EXPECT_FALSE(result->dry_run);
    EXPECT_TRUE(result->history_saved);
    const auto stored = stored_record(operation_id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->dryRun);
}

TEST_F(CleanupService, InterruptDuringTheRunBlocksTheRemainingRules) {
    std::vector<CustomCleanupRule> custom;
    // Four rules, each with its own log tree named after the rule.
    for (const char* name : {"a", "b", "c", "d"}) custom.push_back(custom_log_rule(name, log_tree(dir.path(), name)));
    test::LogCapture log("sorrelbay_core::cleanup::service=info");
    // The interrupt arrives with the second rule's first deleted item.
    sink.on_report = [](const ExecutionProgress& p) {
        // Cancelling through the coordinator from inside the sink means the service sees the
        // request while it is still deleting "custom.b".
        if (p.current_rule_id == "custom.b" && p.current_item_path) request_operation_cancel(OperationKind::cleanup);
    };
    auto request = request_of({"custom.a", "custom.b", "custom.c", "custom.d"});
    auto result = run(std::move(request), inputs_with(std::move(custom)));
    ASSERT_TRUE(result.has_value()) << result.error().message;

    ASSERT_EQ(result->actions.size(), 4u);
    // The first rule finished before the cancel; the second rule's status is not pinned here.
    EXPECT_EQ(result->actions[0].status, CleanupActionStatus::completed);
    for (std::size_t i : {2u, 3u}) {
        const auto& action = result->actions[i];
        EXPECT_EQ(action.status, CleanupActionStatus::blocked) << action.rule_id;
        EXPECT_EQ(action.reason_code, CleanupReasonCode::cancelled) << action.rule_id;
        // Each blocked rule counts one failed item, so the total is at least 2.
        EXPECT_EQ(action.failed_item_count, 1u) << action.rule_id;
    }
    EXPECT_GE(result->failed_item_count, 2u);
    // The blocked rules' trees are left whole.
    EXPECT_TRUE(fs::exists(dir.path() / "c" / "a.log"));
    EXPECT_TRUE(fs::exists(dir.path() / "d" / "a.log"));
    ASSERT_NE(result->record, nullptr);
    // The history record and the finish log line both report the run as cancelled.
    EXPECT_EQ(result->record->outcome, history::OperationOutcome::Cancelled);
    EXPECT_EQ(log.matching({"cleanup_finished", " status=cancelled "}).size(), 1u);
}

TEST_F(CleanupService, InterruptBeforeAdmissionDeletesNothing) {
    const fs::path root = log_tree(dir.path(), "mine");
    auto request = request_of({"custom.mine"});
    // The interrupt check answers true from the first call, so the run fails with Cancelled before
    // any rule is applied, even though it is not a dry run.
    auto result = run(std::move(request), inputs_with({custom_log_rule("mine", root)}), test_services(), [] { return true; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, CoreErrorCode::Cancelled);
    EXPECT_EQ(result.error().message, "operation cancelled");
    EXPECT_TRUE(fs::exists(root / "a.log"));
    EXPECT_TRUE(fs::exists(root / "sub" / "b.log"));
}

TEST_F(CleanupService, SpecialRulesOnlyStartAtCleaningAndSumTheCleaners) {
    // Both rule ids are owned by the fake group, and the registry holding it replaces the default
    // cleaners.
    FakeRegistry fake({"special.fake-one", "special.fake-three"});
    auto services = test_services();
    services.special_cleaners = &fake.registry;
    test::LogCapture log("sorrelbay_core::cleanup::service=info");
    // The request lists "fake-three" first; the actions keep that order.
    auto request = request_of({"special.fake-three", "special.fake-one"}, true);
    auto result = run(std::move(request), inputs_with({}, true), services);
    ASSERT_TRUE(result.has_value()) << result.error().message;

    ASSERT_EQ(result->actions.size(), 2u);
    EXPECT_EQ(result->actions[0].rule_id, "special.fake-three");
    EXPECT_EQ(result->actions[1].rule_id, "special.fake-one");
    // The expected bytes are 18 plus 16, the two ids' lengths as reported by the fake group.
    EXPECT_EQ(result->expected_bytes, std::string("special.fake-three").size() + std::string("special.fake-one").size());
    // Special rules are not measured, so there is no validating stage: the first report is already
    // in cleaning.
    EXPECT_EQ(sink.sequence(),
              (std::vector<std::string>{"cleaning:-", "cleaning:special.fake-three", "cleaning:special.fake-three",
                                        "cleaning:special.fake-one", "cleaning:special.fake-one", "finalizing:-"}));
    EXPECT_EQ(sink.reports.back().progress.completed_rule_count, 2u);
    // Both rules count as cleaner rules and none of them is measured.
    EXPECT_EQ(log.matching({"cleanup_started", " filesystem_rule_count=0 cleaner_rule_count=2 ",
                            " measured_rule_count=0 "})
                  .size(),
              1u);
}

TEST_F(CleanupService, RegisteredSpecialRuleIsAcceptedAndNotMeasured) {
    // With standard rules on and the default registry, this id is known.
    auto request = request_of({"special.conda-cache"}, true);
    auto result = run(std::move(request), inputs_with({}, true));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->actions.size(), 1u);
    // The test's catalog lists no tool.
    EXPECT_EQ(result->actions[0].reason_code, CleanupReasonCode::requiredToolUnavailable);
    ASSERT_FALSE(sink.reports.empty());
    // As with the fake special rules, the run starts at cleaning.
    EXPECT_EQ(sink.reports.front().progress.stage, ExecutionStage::cleaning);
}

// A command cleaner runs the tool the apply's catalog pinned, not whatever the search path leads
// to by then.
TEST_F(CleanupService, CommandCleanersRunTheToolOfTheCapturedCatalog) {
    // The fake conda answers with 100 bytes of package tarballs, and its file identity is captured
    // before the search path is emptied.
    test::FakeTools tools;
    const fs::path conda = tools.install("conda");
    tools.reply("conda", "default", R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a.conda":100}},"total_size":100}})");
    const auto pinned = platform::capture_file_identity(conda);
    ASSERT_TRUE(pinned);
    fs::create_directories(dir.path() / "no-tools");
    // PATH now points at an empty directory, so a lookup on the search path would find no conda.
    const test::ScopedEnv path("PATH", (dir.path() / "no-tools").string().c_str());
    auto services = test_services();
    // The catalog records the captured identity as the conda tool and says the tool list is
    // complete.
    services.capture_application_catalog = [pinned] {
        platform::PlatformApplicationInventory inventory;
        inventory.tools = {{"conda", *pinned}};
        inventory.tools_complete = true;
        return applications::build_application_catalog(std::move(inventory), true);
    };
    auto result = run(request_of({"special.conda-cache"}, true), inputs_with({}, true), services);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->actions.size(), 1u);
    EXPECT_EQ(result->actions[0].status, CleanupActionStatus::previewed);
    // 100 is the total_size from the fake tool's reply, which shows the pinned tool actually ran.
    EXPECT_EQ(result->actions[0].bytes_expected, 100u);
    // The tool was invoked exactly once.
    EXPECT_EQ(tools.argv_lines("conda").size(), 1u);
}

TEST_F(CleanupService, HistoryThatCannotBeWrittenDoesNotFailTheApply) {
    const fs::path root = log_tree(dir.path(), "mine");
    // A directory where the temporary history file must be created.
    const fs::path blocker = data_dir / history::kHistoryTemporaryFileName;
    // The child entry keeps the directory non-empty, so it cannot simply be replaced by a file.
    fs::create_directories(blocker / "inside");
    test::LogCapture log("sorrelbay_core::cleanup::service=info");
    auto request = request_of({"custom.mine"}, true);
    auto inputs = inputs_with({custom_log_rule("mine", root)});
    const std::string operation_id = inputs.operation_id_text;
    auto result = run(std::move(request), std::move(inputs));
    // The blocker is removed before any assertion, so a failed check cannot leave it in the shared
    // data directory.
    fs::remove_all(blocker);
    ASSERT_TRUE(result.has_value()) << result.error().message;

    // The apply succeeds, reports that history was not saved, and still returns the record it
    // built.
    EXPECT_FALSE(result->history_saved);
    ASSERT_NE(result->record, nullptr);
    EXPECT_EQ(result->record->operationId, operation_id);
    // A warning names both the operation id and the run id, followed by the error text.
    EXPECT_EQ(log.matching({"WARN", "cleanup_history_save_failed operation_id=", " run_id=" + operation_id + " error=\""})
                  .size(),
              1u);
    EXPECT_EQ(log.matching({"cleanup_finished", " history_saved=false "}).size(), 1u);
    // Nothing for this operation id reached storage.
    EXPECT_FALSE(stored_record(operation_id).has_value());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
