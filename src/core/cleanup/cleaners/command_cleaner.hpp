#pragma once

// The cleaners that work through an external tool's own command line (Conda, Docker): the
// interface the registry reaches them through, what a preview reports, the error vocabulary of a
// run, the report-reading part the two cleaners share, and the row and result builders.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/applications/application_catalog.hpp"
#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/command/controlled_command.hpp"

namespace sorrelbay::core::cleanup {

// The executable of a tool as the application catalog found it, pinned by its file identity.
using PinnedExecutable = platform::PinnedExecutable;

enum class CommandCleanerAvailability : std::uint8_t {
    // The catalog vouches that the tool is not on this machine.
    notApplicable,
    // Nothing was measured: the tool's absence is not vouched for, or it gave no valid report.
    limited,
    // The tool answered with a valid report.
    measured,
};

struct CommandCleanerPreview {
    std::uint64_t bytes = 0;
    std::uint64_t item_count = 0;
    std::uint64_t elapsed_ms = 0;
    // Unless measured, the counts are 0.
    CommandCleanerAvailability availability = CommandCleanerAvailability::limited;

    bool operator==(const CommandCleanerPreview&) const = default;
};

// The failure of one run; never written into a result, only into log events.
enum class CommandCleanerError : std::uint8_t {
    Cancelled,
    ExecutableChanged,
    CommandUnavailable,
    NonZeroExit,
    InvalidOutput,
};

// "Cancelled", "ExecutableChanged", ...: the variant name.
std::string_view command_cleaner_error_name(CommandCleanerError error) noexcept;

CommandCleanerError map_controlled_command_error(platform::ControlledCommandError error) noexcept;

// How a cleaner runs its child commands; production runs them for real, tests script them.
using CommandRunner = std::function<Result<platform::ControlledCommandOutput, platform::ControlledCommandError>(
    const platform::ControlledCommand&)>;

CommandRunner real_command_runner();

// A tool's reading of its report: bytes and items.
struct CommandCleanerCounts {
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
};

class CommandCleaner {
public:
    virtual ~CommandCleaner() = default;

    virtual std::string_view rule_id() const = 0;
    virtual std::string_view policy_version() const = 0;
    virtual RuleCategory rule_category() const = 0;
    virtual std::span<const std::string_view> executable_names() const = 0;
    virtual CommandCleanerPreview preview(const PinnedExecutable& executable,
                                          const util::CancellationCheck& cancellation) const = 0;
    virtual CleanupActionResult execute(const PinnedExecutable& executable, bool dry_run,
                                        const util::CancellationCheck& cancellation) const = 0;
    // Looks the tool up in the catalog and previews it; without the tool, nothing runs.
    virtual RuleScanResult scan_row(const applications::ApplicationInventory& catalog,
                                    const util::CancellationCheck& cancellation) const;
    // Looks the tool up in the catalog and executes; without the tool, failed / requiredToolUnavailable.
    virtual CleanupActionResult apply(const applications::ApplicationInventory& catalog, bool dry_run,
                                      const util::CancellationCheck& cancellation) const;
    // The row of a given preview, without running anything.
    virtual RuleScanResult descriptor_row(const CommandCleanerPreview& preview) const;
};

// What tells one report-reading command cleaner from another: its constants, the command whose
// report says what a clean would free, how that report is read, and the event of a failed stage.
struct ReportCleanerTraits {
    std::string_view rule_id;
    std::string_view policy_version;
    RuleCategory category;
    std::span<const std::string_view> executable_names;
    std::string_view report_command_id;
    Result<CommandCleanerCounts, CommandCleanerError> (*read_report)(std::string_view output);
    const char* log_target;
    std::string_view failure_event;
};

// A command cleaner whose preview is one tool report read into counts (Conda's dry run, Docker's
// disk usage); how it cleans is its own.
class ReportCommandCleaner : public CommandCleaner {
public:
    std::string_view rule_id() const final { return traits_.rule_id; }
    std::string_view policy_version() const final { return traits_.policy_version; }
    RuleCategory rule_category() const final { return traits_.category; }
    std::span<const std::string_view> executable_names() const final { return traits_.executable_names; }
    CommandCleanerPreview preview(const PinnedExecutable& executable,
                                  const util::CancellationCheck& cancellation) const final;

protected:
    // The traits live as long as the program.
    ReportCommandCleaner(const ReportCleanerTraits& traits, CommandRunner runner)
        : traits_(traits), runner_(std::move(runner)) {}

    // Runs the report command and reads its output.
    Result<CommandCleanerCounts, CommandCleanerError> read_report(const PinnedExecutable& executable,
                                                                  const util::CancellationCheck& cancellation) const;
    // The warning of a failed stage: the failure event with "stage=" and "reason=".
    void log_stage_failure(std::string_view stage, CommandCleanerError error) const;
    const CommandRunner& runner() const noexcept { return runner_; }

private:
    const ReportCleanerTraits& traits_;
    CommandRunner runner_;
};

// The group of a category: the command cleaners' rows are shown under their own category.
RuleGroup rule_group_of_category(RuleCategory category) noexcept;

// ---- the run of one child command ----

// Builds the known command, runs it, and maps a runner error; a completed run with an exit code
// other than 0 is NonZeroExit. The output of a successful run is returned for reading.
Result<platform::ControlledCommandOutput, CommandCleanerError> run_cleaner_command(
    const CommandRunner& runner, std::string_view command_id, const PinnedExecutable& executable,
    const util::CancellationCheck& cancellation);

// ---- results of the execution frame ----

CleanupActionResult command_cleaner_result(std::string_view rule_id, CleanupActionStatus status,
                                           std::optional<CleanupReasonCode> reason);
CleanupActionResult command_preflight_failed_result(std::string_view rule_id);
CleanupActionResult command_previewed_result(std::string_view rule_id, std::uint64_t bytes_expected);
CleanupActionResult command_nothing_to_clean_result(std::string_view rule_id);
CleanupActionResult command_execution_failed_result(std::string_view rule_id, std::uint64_t bytes_expected);
CleanupActionResult command_verification_failed_result(std::string_view rule_id, std::uint64_t bytes_expected);
CleanupActionResult required_tool_unavailable_result(std::string_view rule_id);

// a - b, or 0 when b is the larger.
constexpr std::uint64_t saturating_difference(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) noexcept;

}  // namespace sorrelbay::core::cleanup
