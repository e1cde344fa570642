/*
 * Holds the fixed table of external commands the cleaners and the inventory may run, and turns an
 * identifier plus caller values into a ControlledCommand request. Each row gives a program, an
 * argument template, output caps, a time-out, an environment policy and the variables passed
 * through. build_known_controlled_command finds the row with find_known_controlled_command, copies
 * the template, and fills each "{}" slot with the next caller value in order. It refuses the
 * request unless the values fill the slots exactly; the executable identity and the cancellation
 * check come from the caller.
 */
#include <array>

#include "platform/command/controlled_command.hpp"

namespace sorrelbay::platform {

namespace {

using namespace std::string_view_literals;
using std::chrono::seconds;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr auto kInherit = CommandEnvironmentPolicy::inherit;
constexpr auto kIsolated = CommandEnvironmentPolicy::isolated;

// The one slot is the directory after -C, so this command takes exactly one caller value.
constexpr std::array kGitTrackedFiles = {"--no-optional-locks"sv, "--literal-pathspecs"sv, "-c"sv,
                                         "core.fsmonitor=false"sv, "-C"sv, kKnownCommandSlot, "ls-files"sv,
                                         "--cached"sv, "-z"sv, "--"sv, "."sv};
constexpr std::array kCondaCleanPreview = {"clean"sv, "--index-cache"sv, "--tarballs"sv, "--logfiles"sv,
                                           "--dry-run"sv, "--json"sv};
constexpr std::array kCondaClean = {"clean"sv, "--index-cache"sv, "--tarballs"sv, "--logfiles"sv, "--yes"sv,
                                    "--json"sv};
constexpr std::array kDockerSystemDf = {"--context"sv, "default"sv, "system"sv, "df"sv,
                                        "--verbose"sv, "--format"sv, "json"sv};
constexpr std::array kDockerBuilderPrune = {"--context"sv, "default"sv, "builder"sv,
                                            "prune"sv,     "--all"sv,   "--force"sv};
constexpr std::array kRustupToolchainList = {"toolchain"sv, "list"sv, "-v"sv};
constexpr std::array kRustupOverrideList = {"override"sv, "list"sv};
constexpr std::array kRustupToolchainUninstall = {"toolchain"sv, "uninstall"sv, kKnownCommandSlot};
// rustup's store and toolchain selection: without them an isolated rustup lists another store,
// or does not mark the toolchain the user selects as active.
constexpr std::array kRustupVariables = {"RUSTUP_HOME"sv, "CARGO_HOME"sv, "RUSTUP_TOOLCHAIN"sv};
// The slot is the whole -Command text, so the caller supplies the script as one argument.
constexpr std::array kAppxInventory = {"-NoProfile"sv, "-NonInteractive"sv, "-Command"sv, kKnownCommandSlot};
constexpr std::array kChocolateyInventory = {"list"sv, "--limit-output"sv, "--no-color"sv};
// The slot is the path after --output.
constexpr std::array kWingetInventory = {"export"sv, "--output"sv, kKnownCommandSlot, "--include-versions"sv,
                                         "--accept-source-agreements"sv, "--disable-interactivity"sv};

// Fields follow KnownControlledCommand's order: identifier, program, arguments, stdout cap, stderr
// cap, time-out, environment, quiet, passthrough variables; {} passes none. For example,
// docker.builder-prune keeps 256 KiB (262144 bytes) of stdout and may run for 300 s.
const std::array<KnownControlledCommand, 11> kKnownCommands = {{
    {"project-artifact-tracked-files", "git", kGitTrackedFiles, 1 * MiB, 8192, seconds(5), kIsolated, true, {}},
    {"conda.clean-preview", "conda", kCondaCleanPreview, 4 * MiB, 256 * KiB, seconds(30), kIsolated, false, {}},
    {"conda.clean", "conda", kCondaClean, 4 * MiB, 256 * KiB, seconds(300), kIsolated, false, {}},
    {"docker.system-df", "docker", kDockerSystemDf, 4 * MiB, 256 * KiB, seconds(10), kIsolated, false, {}},
    {"docker.builder-prune", "docker", kDockerBuilderPrune, 256 * KiB, 256 * KiB, seconds(300), kIsolated, false, {}},
    {"rustup.toolchain-list", "rustup", kRustupToolchainList, 2 * MiB, 256 * KiB, seconds(30), kIsolated, false,
     kRustupVariables},
    {"rustup.override-list", "rustup", kRustupOverrideList, 2 * MiB, 256 * KiB, seconds(30), kIsolated, false,
     kRustupVariables},
    {"rustup.toolchain-uninstall", "rustup", kRustupToolchainUninstall, 2 * MiB, 256 * KiB, seconds(300), kIsolated,
     false, kRustupVariables},
    {"windows-appx-inventory", "powershell", kAppxInventory, 16 * MiB, 256 * KiB, seconds(30), kInherit, false, {}},
    {"windows-chocolatey-inventory", "choco", kChocolateyInventory, 2 * MiB, 64 * KiB, seconds(20), kInherit, false,
     {}},
    {"windows-winget-inventory", "winget", kWingetInventory, 256 * KiB, 256 * KiB, seconds(5), kInherit, false, {}},
}};

}  // namespace

// A linear scan returns the first row with an equal identifier, or nullptr when none matches. The
// pointer refers to the namespace-scope table, so it stays valid for the whole program.
const KnownControlledCommand* find_known_controlled_command(std::string_view command_id) noexcept {
    for (const auto& known : kKnownCommands) {
        if (known.command_id == command_id) return &known;
    }
    return nullptr;
}

std::optional<ControlledCommand> build_known_controlled_command(std::string_view command_id, FileIdentity executable,
                                                                const std::vector<std::string>& values,
                                                                util::CancellationCheck cancellation) {
    const auto* known = find_known_controlled_command(command_id);
    if (!known) return std::nullopt;
    ControlledCommand command;
    command.command_id = std::string(known->command_id);
    command.executable = std::move(executable);
    // Counts the values used so far. For example, rustup.toolchain-uninstall with {"stable"}
    // yields toolchain, uninstall, stable, and next_value ends at 1.
    std::size_t next_value = 0;
    for (const auto argument : known->arguments) {
        if (argument == kKnownCommandSlot) {
            // Too few values: a slot with nothing left to fill refuses the whole request.
            if (next_value >= values.size()) return std::nullopt;
            command.arguments.push_back(values[next_value++]);
        } else {
            command.arguments.emplace_back(argument);
        }
    }
    // Too many values: leftovers are refused, not ignored.
    if (next_value != values.size()) return std::nullopt;
    command.environment = known->environment;
    for (const auto name : known->passthrough_variables) command.passthrough_variables.emplace_back(name);
    // The caps and the time-out come only from the table, so a caller cannot widen them.
    command.limits = {known->max_stdout_bytes, known->max_stderr_bytes, known->timeout};
    command.cancellation = std::move(cancellation);
    return command;
}

}  // namespace sorrelbay::platform
