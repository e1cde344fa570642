#pragma once

// The Rust toolchain cleaner behind "special.rust-toolchains": the toolchains that rustup has
// installed and that nothing selects any more (not the default or active toolchain, no directory
// override, no project pin) are measured, reported as one scan row, and uninstalled on request
// through rustup's own command. The cleaner never deletes toolchain files itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "base/toml_decode.hpp"
#include "base/toml_value.hpp"
#include "platform/command/controlled_command.hpp"
#include "platform/contracts/applications.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

inline constexpr const char* kLogTarget = "sorrelbay_core::cleanup::cleaners::rust_toolchains";
inline constexpr std::string_view kRustToolchainsRuleId = "special.rust-toolchains";
inline constexpr std::string_view kToolchainListCommandId = "rustup.toolchain-list";
inline constexpr std::string_view kOverrideListCommandId = "rustup.override-list";
inline constexpr std::string_view kToolchainUninstallCommandId = "rustup.toolchain-uninstall";
// What rustup prints for an empty store; a message, not a toolchain.
inline constexpr std::string_view kNoInstalledToolchainsLine = "no installed toolchains";

inline constexpr std::size_t kRustToolchainSampleLimit = 256;
inline constexpr std::size_t kProjectAncestorLimit = 64;
// Toolchain files are a few lines; anything larger is not read.
inline constexpr std::size_t kToolchainFileMaxBytes = 65536;
inline constexpr std::string_view kToolchainTomlFileName = "rust-toolchain.toml";
inline constexpr std::string_view kToolchainLegacyFileName = "rust-toolchain";

// ---- the outside services the cleaner uses ----

using RustupCommandRunner =
    std::function<Result<platform::ControlledCommandOutput, platform::ControlledCommandError>(
        const platform::ControlledCommand&)>;

struct DirectoryTreeMeasurement {
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::uint64_t skipped = 0;

    bool operator==(const DirectoryTreeMeasurement&) const = default;
};

// Measures one toolchain directory: never follows links, never enters reparse points, mount points
// or placeholders (each counts as skipped), and counts a directory that cannot be listed as
// skipped. A path whose attributes cannot be read gives all zeros.
using DirectoryTreeMeasure = std::function<DirectoryTreeMeasurement(const std::filesystem::path&)>;

// The roots of the project root index, or the message of its load failure.
using ProjectRootIndexLoad = std::function<Result<std::vector<std::filesystem::path>, std::string>()>;

struct RustToolchainServices {
    RustupCommandRunner run_command;
    DirectoryTreeMeasure measure;
    ProjectRootIndexLoad load_project_root_index;
};

// The controlled command runner and the platform's directory measurement; the index loader is
// the caller's, as it belongs to the project-artifact cleaner.
RustToolchainServices system_rust_toolchain_services(ProjectRootIndexLoad load_project_root_index);

DirectoryTreeMeasurement measure_toolchain_directory(const std::filesystem::path& path);

// What the cleaner needs to know before it runs rustup: the executable the application catalog
// pinned ("rustup", then "rustup.exe"), if any; whether the catalog is complete (its tools and
// system parts both), so that a tool it did not list is really absent; and whether rustup's home
// exists. rustup runs only where it does: without its home rustup has installed nothing, and its
// first command would create the home.
struct RustupLookup {
    std::optional<platform::PinnedExecutable> executable;
    bool inventory_complete = false;
    bool home_exists = false;
};

// rustup's home as rustup finds it: RUSTUP_HOME unless unset or empty (a relative value stands
// for the current directory's, as it does for rustup), else ".rustup" in the home directory; none
// without either.
std::optional<std::filesystem::path> resolve_rustup_home(const std::optional<std::filesystem::path>& rustup_home_variable,
                                                         const std::optional<std::filesystem::path>& home_directory);

// This process's rustup home is a directory (links followed).
bool rustup_home_exists();

// ---- rustup listings ----

struct InstalledRustToolchain {
    std::string name;
    std::filesystem::path path;
    bool is_default = false;
    bool is_active = false;

    bool operator==(const InstalledRustToolchain&) const = default;
};

enum class RustToolchainListingFailure : std::uint8_t {
    cancelled,
    commandFailed,
    invalidOutput,
    projectContextUnavailable,
};

std::string_view rust_toolchain_listing_failure_reason(RustToolchainListingFailure failure) noexcept;

// The line grammar of "toolchain list -v" over standard output already known to be UTF-8.
Result<std::vector<InstalledRustToolchain>, RustToolchainListingFailure> parse_installed_rust_toolchains(
    std::string_view output);

// The flags between the parentheses of a toolchain line, each trimmed.
void insert_toolchain_flags_into_set(std::string_view flag_list, std::set<std::string>& flags);

// The line rule of "override list": the last word of each line not saying "no overrides".
void collect_override_toolchain_names(std::string_view output, std::set<std::string>& names);

Result<std::vector<InstalledRustToolchain>, RustToolchainListingFailure> list_installed_rust_toolchains(
    const platform::FileIdentity& rustup, const util::CancellationCheck& cancellation,
    const RustupCommandRunner& run_command);

Result<std::set<std::string>, RustToolchainListingFailure> list_toolchain_overrides(
    const platform::FileIdentity& rustup, const util::CancellationCheck& cancellation,
    const RustupCommandRunner& run_command);

// ---- project toolchain pins ----

struct RustToolchainSection {
    std::optional<std::string> channel;
};

struct RustToolchainFile {
    std::optional<RustToolchainSection> toolchain;
};

util::TomlResult<RustToolchainFile> decode_rust_toolchain_file(const util::TomlValue& root);
util::TomlResult<RustToolchainSection> decode_rust_toolchain_section(const util::TomlValue& value);
util::TomlResult<RustToolchainSection> decode_toolchain_section_value(const util::TomlEntry& entry);
util::TomlResult<std::string> decode_toolchain_channel_value(const util::TomlEntry& entry);

enum class ToolchainPinKind : std::uint8_t { pinned, none, unreadable };

struct ToolchainPin {
    ToolchainPinKind kind = ToolchainPinKind::none;
    std::string channel;  // pinned only: trimmed, never empty

    static ToolchainPin none() { return {}; }
    static ToolchainPin unreadable() { return {ToolchainPinKind::unreadable, {}}; }
    static ToolchainPin pinned(std::string channel) { return {ToolchainPinKind::pinned, std::move(channel)}; }
    bool operator==(const ToolchainPin&) const = default;
};

// The pin of a TOML toolchain document's text.
ToolchainPin toolchain_pin_from_toml_text(std::string_view text);
// The pin of a legacy file's text: TOML when its first meaningful line is a table header or a
// key/value pair, otherwise the first line that is neither empty nor a comment.
ToolchainPin toolchain_pin_from_legacy_text(std::string_view text);

ToolchainPin read_project_toolchain_pin(const std::filesystem::path& directory);

struct ProjectContextUnavailable {};

Result<std::set<std::string>, ProjectContextUnavailable> resolve_project_toolchain_channels(
    const std::vector<std::string>& configured_roots, const ProjectRootIndexLoad& load_project_root_index);

// ---- candidates, preview, uninstall ----

struct RustToolchainCandidate {
    std::string name;
    std::filesystem::path path;
    bool is_default = false;
    bool is_active = false;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    // The measurement skipped nothing; only removable candidates are ever uninstalled.
    bool removable = false;

    bool operator==(const RustToolchainCandidate&) const = default;
};

// Whether a toolchain name is covered by a protected text: equal to it, or continuing it after "-".
bool toolchain_name_is_protected(std::string_view name, const std::set<std::string>& protected_texts);

using MeasureStartCallback = std::function<void(const std::filesystem::path&)>;
using MeasuredCallback =
    std::function<void(const std::filesystem::path&, std::uint64_t file_count, std::uint64_t bytes)>;

Result<std::vector<RustToolchainCandidate>, RustToolchainListingFailure> collect_rust_toolchain_candidates(
    const platform::FileIdentity& rustup, const std::vector<std::string>& configured_roots,
    const util::CancellationCheck& cancellation, const MeasureStartCallback& measure_start,
    const MeasuredCallback& measured, const RustToolchainServices& services);

RuleScanResult preview_rust_toolchains(const RustupLookup& rustup, const std::vector<std::string>& configured_roots,
                                       const util::CancellationCheck& cancellation,
                                       const MeasureStartCallback& measure_start, const MeasuredCallback& measured,
                                       const RustToolchainServices& services);

// The operation's cancellation state: its shared cancel flag and the check that reads it.
struct RustToolchainCancellation {
    util::CancelFlag flag;
    util::CancellationCheck check;
};

CleanupActionResult clean_rust_toolchains(const RustupLookup& rustup, const std::vector<std::string>& configured_roots,
                                          const SourceFilter* selection, bool dry_run,
                                          const RustToolchainCancellation& cancellation,
                                          const RustToolchainServices& services);

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
