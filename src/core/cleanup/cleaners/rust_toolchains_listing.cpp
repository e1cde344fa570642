/*
 * Runs rustup's toolchain and override listings and turns their output into parsed results. Both
 * go through one helper that builds the known command, runs it through the injected runner, and
 * accepts only a zero exit with UTF-8 output. Every failure becomes a RustToolchainListingFailure,
 * whose reason text is given for reporting.
 */
#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "base/utf.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

using platform::ControlledCommandError;

// Runs one listing and hands back its standard output once it is known to be UTF-8.
Result<std::string, RustToolchainListingFailure> run_listing(std::string_view command_id,
                                                             const platform::FileIdentity& rustup,
                                                             const util::CancellationCheck& cancellation,
                                                             const RustupCommandRunner& run_command) {
    auto command = platform::build_known_controlled_command(command_id, rustup, {}, cancellation);
    // A command that cannot be built for this rustup, or a missing runner, counts as a failed
    // command.
    if (!command || !run_command) return Unexpected(RustToolchainListingFailure::commandFailed);
    auto outcome = run_command(*command);
    if (!outcome) {
        // Only a cancelled run is kept apart; every other runner error reads as commandFailed.
        if (outcome.error() == ControlledCommandError::Cancelled) {
            return Unexpected(RustToolchainListingFailure::cancelled);
        }
        return Unexpected(RustToolchainListingFailure::commandFailed);
    }
    if (outcome->exit_code != 0) return Unexpected(RustToolchainListingFailure::commandFailed);
    if (!util::is_valid_utf8(outcome->stdout_data)) return Unexpected(RustToolchainListingFailure::invalidOutput);
    return std::move(outcome->stdout_data);
}

}  // namespace

std::string_view rust_toolchain_listing_failure_reason(RustToolchainListingFailure failure) noexcept {
    switch (failure) {
        case RustToolchainListingFailure::cancelled:
            return "cancelled";
        case RustToolchainListingFailure::commandFailed:
            return "commandFailed";
        case RustToolchainListingFailure::invalidOutput:
            return "invalidOutput";
        case RustToolchainListingFailure::projectContextUnavailable:
            return "projectContextUnavailable";
    }
    // Reached only for a value outside the enumerators, which then reads as a failed command.
    return "commandFailed";
}

Result<std::vector<InstalledRustToolchain>, RustToolchainListingFailure> list_installed_rust_toolchains(
    const platform::FileIdentity& rustup, const util::CancellationCheck& cancellation,
    const RustupCommandRunner& run_command) {
    auto output = run_listing(kToolchainListCommandId, rustup, cancellation, run_command);
    if (!output) return Unexpected(output.error());
    // Parsing can still reject the output with invalidOutput after the command succeeded.
    return parse_installed_rust_toolchains(*output);
}

Result<std::set<std::string>, RustToolchainListingFailure> list_toolchain_overrides(
    const platform::FileIdentity& rustup, const util::CancellationCheck& cancellation,
    const RustupCommandRunner& run_command) {
    auto output = run_listing(kOverrideListCommandId, rustup, cancellation, run_command);
    if (!output) return Unexpected(output.error());
    std::set<std::string> names;
    // The override listing yields toolchain names only; the directories the overrides apply to are
    // not kept.
    collect_override_toolchain_names(*output, names);
    return names;
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
