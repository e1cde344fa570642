/*
 * Uninstalls the removable rust toolchains, optionally limited to a source selection, and reports
 * counted results. The preflight fails without an executable. A missing home means there is
 * nothing to do once the selection passes against an empty list. Otherwise candidates are
 * collected again with the pinned identity, the selection is checked, and the removable admitted
 * candidates are either reported as a dry run or uninstalled one command at a time. A fresh
 * listing at the end decides what counts: a toolchain counts as released only if it no longer
 * appears.
 */
#include <algorithm>
#include <atomic>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

// Every result of this cleaner is a command action for the rust-toolchain rule.
CleanupActionResult action_result(CleanupActionStatus status, std::optional<CleanupReasonCode> reason) {
    CleanupActionResult result;
    result.rule_id = std::string(kRustToolchainsRuleId);
    result.action_kind = CleanupActionKind::command;
    result.status = status;
    result.reason_code = reason;
    return result;
}

// A failed preflight counts as one failed item, so the caller sees a failure even though nothing
// ran.
CleanupActionResult preflight_failed(CleanupReasonCode reason) {
    auto result = action_result(CleanupActionStatus::failed, reason);
    result.failed_item_count = 1;
    return result;
}

// A null flag counts as not set. The acquire load makes writes made before the flag was set
// visible here.
bool flag_set(const util::CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

}  // namespace

CleanupActionResult clean_rust_toolchains(const RustupLookup& rustup, const std::vector<std::string>& configured_roots,
                                          const SourceFilter* selection, bool dry_run,
                                          const RustToolchainCancellation& cancellation,
                                          const RustToolchainServices& services) {
    // The executable is checked before dry_run, so even a dry run fails when the tool is missing.
    if (!rustup.executable) return preflight_failed(CleanupReasonCode::requiredToolUnavailable);
    if (!rustup.home_exists) {
        // rustup has installed nothing here, and any command would create its home: nothing runs.
        if (selection && !check_selected_rust_toolchain_sources(*selection, std::vector<RustToolchainCandidate>{})) {
            return preflight_failed(CleanupReasonCode::preflightFailed);
        }
        // A dry run with no home previews zero bytes and zero items.
        if (dry_run) return previewed_cleanup_result(kRustToolchainsRuleId, CleanupActionKind::command, 0, 0);
        return action_result(CleanupActionStatus::completed, std::nullopt);
    }
    // The identity the catalog pinned, for every command of the call: a rustup replaced since the
    // capture is refused.
    const platform::PinnedExecutable& identity = *rustup.executable;

    // No measurement callbacks here, and cancellation.check can cut the listing short.
    auto candidates = collect_rust_toolchain_candidates(identity, configured_roots, cancellation.check, {}, {}, services);
    if (!candidates) {
        // A cancelled listing is reported as blocked; any other listing failure is reported as a
        // failed preflight.
        if (candidates.error() == RustToolchainListingFailure::cancelled) {
            return action_result(CleanupActionStatus::blocked, CleanupReasonCode::cancelled);
        }
        return preflight_failed(CleanupReasonCode::preflightFailed);
    }
    if (selection) {
        // Every selected path must still be a candidate, removable or not.
        if (!check_selected_rust_toolchain_sources(*selection, *candidates)) {
            return preflight_failed(CleanupReasonCode::preflightFailed);
        }
    }
    // Unremovable candidates passed the selection check above but are never uninstalled.
    // Candidates are moved into kept, so only kept is used from here on.
    std::vector<RustToolchainCandidate> kept;
    for (auto& candidate : *candidates) {
        if (!candidate.removable) continue;
        if (selection && !source_filter_admits_path(*selection, candidate.path)) continue;
        kept.push_back(std::move(candidate));
    }
    // expected_bytes counts kept candidates only, so it matches the dry-run figure.
    std::uint64_t expected_bytes = 0;
    for (const auto& candidate : kept) util::saturating_accumulate(expected_bytes, candidate.bytes);

    if (dry_run) {
        return previewed_cleanup_result(kRustToolchainsRuleId, CleanupActionKind::command, expected_bytes, kept.size());
    }

    CleanupCounters counted;
    counted.bytes_expected = expected_bytes;
    std::vector<const RustToolchainCandidate*> uninstalled;
    for (const auto& candidate : kept) {
        // The flag is checked before each command. Candidates left after a break are neither
        // failed nor affected.
        if (flag_set(cancellation.flag)) {
            counted.cancelled = true;
            break;
        }
        auto command = platform::build_known_controlled_command(kToolchainUninstallCommandId, identity,
                                                                {candidate.name}, cancellation.check);
        // A command that cannot be built, or a missing runner, fails only this toolchain; the loop
        // goes on with the next one.
        if (!command || !services.run_command) {
            util::saturating_accumulate(counted.failed_items, 1);
            continue;
        }
        const auto outcome = services.run_command(*command);
        if (!outcome) {
            // A cancelled command stops the loop. Any other error counts as one failure and the
            // loop continues.
            if (outcome.error() == platform::ControlledCommandError::Cancelled) {
                counted.cancelled = true;
                break;
            }
            util::saturating_accumulate(counted.failed_items, 1);
            continue;
        }
        if (outcome->exit_code != 0) {
            util::saturating_accumulate(counted.failed_items, 1);
            continue;
        }
        // Points into kept, which outlives the verification below. A zero exit only makes a
        // toolchain a candidate for release; it is not counted as released yet.
        uninstalled.push_back(&candidate);
    }

    // Always verified, also after a cancel: a cancelled apply still learns what it removed.
    const auto listed_now =
        list_installed_rust_toolchains(identity, util::never_cancelled(), services.run_command);
    if (!listed_now) {
        // Without a listing no removal can be confirmed, so every uninstalled toolchain counts as
        // failed.
        util::saturating_accumulate(counted.failed_items, uninstalled.size());
    } else {
        // For example, if stable and nightly were uninstalled and the listing still shows nightly,
        // stable's bytes are released with one affected item, and nightly adds one failed item.
        for (const auto* candidate : uninstalled) {
            const bool still_listed =
                std::any_of(listed_now->begin(), listed_now->end(),
                            [&](const InstalledRustToolchain& toolchain) { return toolchain.name == candidate->name; });
            if (still_listed) {
                util::saturating_accumulate(counted.failed_items, 1);
            } else {
                util::saturating_accumulate(counted.released_bytes, candidate->bytes);
                util::saturating_accumulate(counted.affected_items, 1);
            }
        }
    }

    SORRELBAY_LOG(log::Level::Info, kLogTarget,
                  log::Event("rust_toolchains_uninstall_finished")
                      .field("expected_bytes", counted.bytes_expected)
                      .field("released_bytes", counted.released_bytes)
                      .field("affected_toolchains", counted.affected_items)
                      .field("failed_toolchains", counted.failed_items)
                      .field("cancelled", counted.cancelled)
                      .text());
    return counted_cleanup_result(kRustToolchainsRuleId, CleanupActionKind::command, counted);
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
