/*
 * Tests how Windows system cleanups map platform estimates and executions onto scan rows and
 * action results, driven by a scripted platform that records every service call it receives. Each
 * test can therefore check both the result and exactly which platform calls were made, in what
 * order and with which kinds. The cases cover row status by availability, a single cached scan for
 * the preview, dry runs by fresh or elevated estimate, the mapping of engine and elevated-helper
 * outcomes, refusal of unknown rules and cancellation before any call, and routing through a
 * registry that holds only this group.
 */
#include "core/cleanup/cleaners/windows_system_cleanup.hpp"

#include <gtest/gtest.h>

#include <array>

#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "core/cleanup/cleaners/windows_system_cleanup_table.hpp"
#include "core/cleanup/cleaners/windows_system_group.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using platform::DiskCleanupAvailability;
using platform::DiskCleanupEstimate;
using platform::DiskCleanupExecution;
using platform::DiskCleanupKind;
using platform::PlatformError;
using platform::PlatformErrorCode;
using EngineStatus = platform::DiskCleanupExecutionStatus;

constexpr const char* kRecycleBin = "special.windows-recycle-bin";
constexpr const char* kUpdateCleanup = "special.windows-update-cleanup";
constexpr const char* kPrevious = "special.windows-previous-installations";

// Every estimate reports 12 ms elapsed; bytes and items default to zero.
DiskCleanupEstimate estimate(DiskCleanupKind kind, DiskCleanupAvailability availability, std::uint64_t bytes = 0,
                             std::uint64_t items = 0) {
    return DiskCleanupEstimate{bytes, items, 12, kind, availability};
}

// The platform as a script; records which calls the cleaner made.
struct ScriptedPlatform {
    // Both scans return these estimates whatever kinds were asked for.
    std::vector<DiskCleanupEstimate> estimates;
    DiskCleanupExecution execution;
    // Unless a test sets them, both elevated services fail with Unsupported.
    Result<DiskCleanupEstimate, PlatformError> elevated_estimate = Unexpected(PlatformError("x", PlatformErrorCode::Unsupported));
    Result<DiskCleanupExecution, PlatformError> elevated_execution =
        Unexpected(PlatformError("x", PlatformErrorCode::Unsupported));
    // One entry per service call, in call order.
    std::vector<std::string> calls;

    WindowsSystemCleanupServices services() {
        WindowsSystemCleanupServices s;
        // Appends each kind's number, so a scan of kinds 0 and 1 records "cached 0 1".
        const auto record = [this](std::string what, std::span<const DiskCleanupKind> kinds) {
            for (const auto kind : kinds) what += " " + std::to_string(static_cast<int>(kind));
            calls.push_back(std::move(what));
        };
        s.scan_cached = [this, record](std::span<const DiskCleanupKind> kinds, const util::CancellationCheck&) {
            record("cached", kinds);
            return estimates;
        };
        s.scan_fresh = [this, record](std::span<const DiskCleanupKind> kinds, const util::CancellationCheck&) {
            record("fresh", kinds);
            return estimates;
        };
        // Records the kind as a number, so executing the recycle bin records "execute 0".
        s.execute = [this](DiskCleanupKind kind, const util::CancellationCheck&) {
            calls.push_back("execute " + std::to_string(static_cast<int>(kind)));
            return execution;
        };
        s.estimate_previous_installations = [this] {
            calls.push_back("elevated estimate");
            return elevated_estimate;
        };
        s.execute_previous_installations = [this](const util::CancellationCheck&) {
            calls.push_back("elevated execute");
            return elevated_execution;
        };
        return s;
    }
};

TEST(WindowsSystemRows, StatusFollowsAvailability) {
    struct Case {
        DiskCleanupEstimate estimate;
        RuleScanStatus status;
        bool available;
        bool selectable;
    };
    // A ready estimate with zero bytes but one item is still found and selectable; ready with
    // nothing is clean; limited stays available but not selectable.
    const std::vector<Case> cases{
        {estimate(DiskCleanupKind::SystemLogs, DiskCleanupAvailability::Ready, 10, 2), RuleScanStatus::found, true, true},
        {estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready, 0, 1), RuleScanStatus::found, true, true},
        {estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready), RuleScanStatus::clean, true, false},
        {estimate(DiskCleanupKind::UpdateCleanup, DiskCleanupAvailability::NotApplicable), RuleScanStatus::notApplicable,
         false, false},
        {estimate(DiskCleanupKind::InternetCache, DiskCleanupAvailability::Limited), RuleScanStatus::limited, true, false},
        {estimate(DiskCleanupKind::PreviousInstallations, DiskCleanupAvailability::ElevationRequired, 0, 1),
         RuleScanStatus::requiresElevation, true, false},
    };
    for (const auto& c : cases) {
        const auto row = build_windows_system_scan_row(c.estimate);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.status) << row->rule_id;
        EXPECT_EQ(row->available, c.available) << row->rule_id;
        EXPECT_EQ(row->selectable, c.selectable) << row->rule_id;
        EXPECT_EQ(row->bytes, c.estimate.bytes);
        EXPECT_EQ(row->file_count, c.estimate.item_count);
        EXPECT_EQ(row->scan_elapsed_ms, 12u);
        EXPECT_EQ(row->category, RuleCategory::system);
        EXPECT_EQ(row->group, RuleGroup::system);
        EXPECT_EQ(row->risk, RuleRisk::recoverable);
        EXPECT_FALSE(row->default_selected);
        EXPECT_FALSE(row->requires_app_close);
    }
    // The recommendation comes from the table: system logs yes, update cleanup no.
    EXPECT_TRUE(build_windows_system_scan_row(estimate(DiskCleanupKind::SystemLogs, DiskCleanupAvailability::Ready))
                    ->recommended_selected);
    EXPECT_FALSE(build_windows_system_scan_row(estimate(DiskCleanupKind::UpdateCleanup, DiskCleanupAvailability::Ready))
                     ->recommended_selected);
    // Kind 7 lies past the seven table kinds, so no row is built.
    EXPECT_FALSE(build_windows_system_scan_row(estimate(static_cast<DiskCleanupKind>(7), DiskCleanupAvailability::Ready)));
}

TEST(WindowsSystemPreview, OneCachedScanOfEveryKindInTableOrder) {
    ScriptedPlatform machine;
    machine.estimates = {estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready, 5, 1),
                         estimate(DiskCleanupKind::UpdateCleanup, DiskCleanupAvailability::NotApplicable)};
    const auto rows = preview_windows_system_cleanups(machine.services(), util::never_cancelled());
    // A single cached scan asks for all seven kinds, 0 to 6, in table order.
    EXPECT_EQ(machine.calls, (std::vector<std::string>{"cached 0 1 2 3 4 5 6"}));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].rule_id, kRecycleBin);
    EXPECT_EQ(rows[0].status, RuleScanStatus::found);
    // Update cleanup is kind 5 and sits at index 5.
    EXPECT_EQ(rows[5].status, RuleScanStatus::notApplicable);
    EXPECT_EQ(rows[1].rule_id, "special.windows-system-logs");
    EXPECT_EQ(rows[1].status, RuleScanStatus::limited) << "a kind the engine left out keeps its placeholder";
    EXPECT_TRUE(rows[1].recommended_selected);
    EXPECT_EQ(rows[6].rule_id, kPrevious);
}

// Previous installations are estimated only by the elevated service; every other rule uses a fresh
// scan of its own kind.
TEST(WindowsSystemDryRun, FreshEstimateOrTheElevatedOne) {
    struct Case {
        std::string label;
        const char* rule_id;
        std::vector<DiskCleanupEstimate> estimates;
        Result<DiskCleanupEstimate, PlatformError> elevated;
        CleanupActionStatus status;
        std::uint64_t bytes_expected;
        std::string call;
    };
    const auto unsupported = Unexpected(PlatformError("unsupported", PlatformErrorCode::Unsupported));
    // A limited estimate, no estimate at all and an elevated error or ElevationRequired all fail
    // the dry run.
    const std::vector<Case> cases{
        {"ready", kUpdateCleanup, {estimate(DiskCleanupKind::UpdateCleanup, DiskCleanupAvailability::Ready, 300)},
         unsupported, CleanupActionStatus::previewed, 300, "fresh 5"},
        {"ready and empty", kRecycleBin, {estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready)},
         unsupported, CleanupActionStatus::previewed, 0, "fresh 0"},
        {"limited", kUpdateCleanup, {estimate(DiskCleanupKind::UpdateCleanup, DiskCleanupAvailability::Limited)},
         unsupported, CleanupActionStatus::failed, 0, "fresh 5"},
        {"no answer", kUpdateCleanup, {}, unsupported, CleanupActionStatus::failed, 0, "fresh 5"},
        {"elevated ready", kPrevious, {}, estimate(DiskCleanupKind::PreviousInstallations, DiskCleanupAvailability::Ready, 9),
         CleanupActionStatus::previewed, 9, "elevated estimate"},
        {"elevation required", kPrevious, {},
         estimate(DiskCleanupKind::PreviousInstallations, DiskCleanupAvailability::ElevationRequired, 0, 1),
         CleanupActionStatus::failed, 0, "elevated estimate"},
        {"helper failed", kPrevious, {}, unsupported, CleanupActionStatus::failed, 0, "elevated estimate"},
    };
    for (const auto& c : cases) {
        ScriptedPlatform machine;
        machine.estimates = c.estimates;
        machine.elevated_estimate = c.elevated;
        // The true argument asks for a dry run.
        const auto result = execute_windows_system_cleanup(machine.services(), c.rule_id, true, util::make_cancel_flag());
        EXPECT_EQ(machine.calls, (std::vector<std::string>{c.call})) << c.label;
        EXPECT_EQ(result.status, c.status) << c.label;
        EXPECT_EQ(result.bytes_expected, c.bytes_expected) << c.label;
        // Only the recycle bin is a delete; every other rule is a command.
        EXPECT_EQ(result.action_kind, std::string_view(c.rule_id) == kRecycleBin ? CleanupActionKind::delete_
                                                                                 : CleanupActionKind::command);
        // A failed dry run is a preflight failure with one failed item; a previewed one has no
        // reason and no failed items.
        if (c.status == CleanupActionStatus::failed) {
            EXPECT_EQ(result.reason_code, CleanupReasonCode::preflightFailed) << c.label;
            EXPECT_EQ(result.failed_item_count, 1u) << c.label;
        } else {
            EXPECT_FALSE(result.reason_code) << c.label;
            EXPECT_EQ(result.failed_item_count, 0u) << c.label;
        }
    }
}

TEST(WindowsSystemExecution, EngineStatusMap) {
    struct Case {
        EngineStatus engine;
        CleanupActionStatus status;
        std::optional<CleanupReasonCode> reason;
    };
    const std::vector<Case> cases{
        {EngineStatus::Completed, CleanupActionStatus::completed, std::nullopt},
        {EngineStatus::Partial, CleanupActionStatus::partial, CleanupReasonCode::itemsSkipped},
        {EngineStatus::VerificationFailed, CleanupActionStatus::partial, CleanupReasonCode::verificationFailed},
        {EngineStatus::Failed, CleanupActionStatus::failed, CleanupReasonCode::executionFailed},
        {EngineStatus::Cancelled, CleanupActionStatus::blocked, CleanupReasonCode::cancelled},
    };
    for (const auto& c : cases) {
        for (const char* rule_id : {kRecycleBin, kPrevious}) {
            ScriptedPlatform machine;
            // The counts pass through unchanged; the elevated path gets the same value so both
            // rules are checked against one outcome.
            machine.execution = DiskCleanupExecution{100, 60, 3, 2, DiskCleanupKind::RecycleBin, c.engine};
            machine.elevated_execution = machine.execution;
            // A null cancel flag is accepted here and the execution still runs.
            const auto result = execute_windows_system_cleanup(machine.services(), rule_id, false, nullptr);
            // The recycle bin executes kind 0 through the normal service; previous installations
            // go to the elevated one only.
            EXPECT_EQ(machine.calls, (std::vector<std::string>{rule_id == kPrevious ? "elevated execute" : "execute 0"}));
            EXPECT_EQ(result.rule_id, rule_id);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.reason_code, c.reason);
            EXPECT_EQ(result.bytes_expected, 100u);
            EXPECT_EQ(result.released_bytes, 60u);
            EXPECT_EQ(result.affected_item_count, 3u);
            EXPECT_EQ(result.failed_item_count, 2u);
            EXPECT_TRUE(result.running_processes.empty());
        }
    }
}

TEST(WindowsSystemExecution, ElevatedFailuresThreeWays) {
    struct Case {
        PlatformErrorCode code;
        bool mutation_possible;
        CleanupActionStatus status;
        CleanupReasonCode reason;
    };
    // With mutation possible, an I/O error is partial with failed verification; without it, access
    // denied is a plain failure; a user cancel blocks.
    const std::vector<Case> cases{
        {PlatformErrorCode::UserCancelled, true, CleanupActionStatus::blocked, CleanupReasonCode::cancelled},
        {PlatformErrorCode::AccessDenied, false, CleanupActionStatus::failed, CleanupReasonCode::executionFailed},
        {PlatformErrorCode::Io, true, CleanupActionStatus::partial, CleanupReasonCode::verificationFailed},
    };
    for (const auto& c : cases) {
        ScriptedPlatform machine;
        PlatformError error("the helper went away", c.code);
        error.mutation_possible = c.mutation_possible;
        machine.elevated_execution = Unexpected(error);
        // Exactly one warning must be logged, naming the code, whether mutation was possible and
        // the error text.
        test::LogCapture capture("warn");
        const auto result = execute_windows_system_cleanup(machine.services(), kPrevious, false, util::make_cancel_flag());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason_code, c.reason);
        EXPECT_EQ(result.failed_item_count, 1u);
        // An elevated failure carries no byte or item counts.
        EXPECT_EQ(result.bytes_expected + result.released_bytes + result.affected_item_count, 0u);
        EXPECT_EQ(capture.messages(),
                  (std::vector<std::string>{"windows_previous_installations_elevated_execution_failed code=" +
                                            std::string(platform::platform_error_code_name(c.code)) +
                                            " mutation_possible=" + (c.mutation_possible ? "true" : "false") +
                                            " error=the helper went away"}));
    }
}

TEST(WindowsSystemExecution, UnknownRulesAndEarlyCancellationStartNothing) {
    // A changed letter case, a trailing space and a non-Windows rule are each refused as
    // cleanerUnavailable with no platform call.
    for (const char* rule_id : {"special.windows-Recycle-bin", "special.windows-update-cleanup ", "special.dropbox-cache"}) {
        ScriptedPlatform machine;
        const auto result = execute_windows_system_cleanup(machine.services(), rule_id, false, nullptr);
        EXPECT_EQ(result.status, CleanupActionStatus::failed) << rule_id;
        EXPECT_EQ(result.reason_code, CleanupReasonCode::cleanerUnavailable) << rule_id;
        EXPECT_EQ(result.failed_item_count, 1u);
        EXPECT_EQ(result.action_kind, CleanupActionKind::command);
        EXPECT_TRUE(machine.calls.empty());
    }
    ScriptedPlatform machine;
    auto flag = util::make_cancel_flag();
    // One pre-cancelled flag is shared by all four runs below, dry or not.
    flag->store(true);
    for (const char* rule_id : {kRecycleBin, kPrevious}) {
        for (const bool dry_run : {false, true}) {
            const auto result = execute_windows_system_cleanup(machine.services(), rule_id, dry_run, flag);
            EXPECT_EQ(result.status, CleanupActionStatus::blocked);
            EXPECT_EQ(result.reason_code, CleanupReasonCode::cancelled);
            EXPECT_EQ(result.failed_item_count, 1u);
        }
    }
    // Checked once after the loop: none of the four cancelled runs reached the platform.
    EXPECT_TRUE(machine.calls.empty());
}

TEST(WindowsSystemGroupInRegistry, RoutesItsRulesAndRefusesSelections) {
    ScriptedPlatform machine;
    machine.execution = DiskCleanupExecution{1, 1, 1, 0, DiskCleanupKind::RecycleBin, EngineStatus::Completed};
    const WindowsSystemGroup group(machine.services());
    const std::array<const SpecialRowGroup*, 1> groups{&group};
    // A registry holding only this group, with no project group.
    const SpecialCleanerRegistry registry(nullptr, nullptr, groups);
    EXPECT_TRUE(registry.is_special_cleaner_rule("special.windows-defender-cache"));
    EXPECT_FALSE(registry.is_special_cleaner_rule("special.Windows-defender-cache"));
    // Seven rules, one per table kind.
    EXPECT_EQ(registry.count_special_cleaner_rules(), 7u);

    // Both selected rules are refused as preflight failures yet keep their own action kinds;
    // update cleanup, with no selection, executes.
    const SourceSelectionMap selections{{kRecycleBin, SourceFilter{{"/x"}, false}},
                                        {"special.windows-internet-cache", SourceFilter{{"/y"}, false}}};
    SpecialCleanerDispatchInput input;
    input.rule_ids = {"special.windows-internet-cache", kRecycleBin, kUpdateCleanup};
    input.selections = &selections;
    const auto results = registry.dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_EQ(results[0].action_kind, CleanupActionKind::command);
    EXPECT_EQ(results[1].reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_EQ(results[1].action_kind, CleanupActionKind::delete_);
    EXPECT_EQ(results[2].status, CleanupActionStatus::completed);
    // The single execute call of kind 5 shows that the refusals never reached the platform.
    EXPECT_EQ(machine.calls, (std::vector<std::string>{"execute 5"}));

    auto flag = util::make_cancel_flag();
    flag->store(true);
    // Without selections but with a set flag, every rule is blocked before it starts.
    input.selections = nullptr;
    input.cancel_flag = flag;
    for (const auto& result : registry.dispatch_special_cleaner(input)) {
        EXPECT_EQ(result.status, CleanupActionStatus::blocked);
        EXPECT_EQ(result.action_kind, result.rule_id == kRecycleBin ? CleanupActionKind::delete_ : CleanupActionKind::command);
    }
}

TEST(WindowsSystemCleanupTable, IdentifiersAreExact) {
    EXPECT_TRUE(is_windows_system_cleanup_rule_id("special.windows-system-logs"));
    EXPECT_FALSE(is_windows_system_cleanup_rule_id("special.windows-system-logs "));
    // Matches only the exact recycle bin id.
    EXPECT_FALSE(rule_id_is_not_recycle_bin("special.windows-recycle-bin"));
    EXPECT_TRUE(rule_id_is_not_recycle_bin("special.windows-update-cleanup"));
    int recommended = 0;
    for (const auto& entry : kWindowsSystemCleanups) recommended += entry.recommended_selected ? 1 : 0;
    // Four table entries are recommended.
    EXPECT_EQ(recommended, 4);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
