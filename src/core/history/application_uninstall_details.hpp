/*
 * Holds the uninstall payload as a tree of batch, applications and component actions, and gives
 * each of its enumerations its stored spelling through HistoryEnum. Each names array is matched to
 * the enumerators by position, so its order must follow the enum's declaration order and its size
 * must equal the enumerator count. accepted lists every string a reader maps to an index; it is
 * mostly built from names, but the reason enumeration adds a second spelling by hand. The
 * per-action status type is the one shared with the leftover payload.
 */
#pragma once

// Payload of an applicationUninstall record: one batch of uninstalls, application by application
// and component by component.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/deep_cleanup_details.hpp"
#include "core/history/history_enum.hpp"

namespace sorrelbay::core::history {

// Appending a value needs a matching name at the same position in HistoryEnum below and a larger
// array size.
enum class ApplicationPlatform : std::uint8_t { MacosBundle, WindowsRegistry, LinuxPackage };

// installerKind is optional in the application details, so an application may carry no installer
// kind at all.
enum class InstallerKind : std::uint8_t {
    WindowsMsi,
    WindowsAppx,
    WindowsScoop,
    WindowsChocolatey,
    WindowsRegistered,
};

enum class UninstallComponentKind : std::uint8_t {
    ApplicationBinary,
    NativeInstaller,
    Cache,
    ApplicationSupport,
    Preferences,
    Logs,
    SavedState,
    SandboxContainer,
    WebData,
};

// Indices of these enumerators are written out by hand in the accepted table below, so reordering
// or inserting here also means renumbering every entry from that point on.
enum class ApplicationUninstallReason : std::uint8_t {
    ApplicationUnavailable,
    ApplicationRunning,
    ProcessStateUnavailable,
    CatalogChanged,
    ComponentUnavailable,
    ComponentChanged,
    UnsupportedExecutor,
    ExecutionAborted,
    ExternalUninstallerContinuing,
    PermanentDeleteFailed,
    RecoveryRequired,
    NativeInstallerFailed,
    RemovalUnconfirmed,
    NativeInstallerFailedAfterRemoval,
    VerificationFailed,
};

using ApplicationInstallerKind = InstallerKind;
using ApplicationUninstallComponentKind = UninstallComponentKind;
using ApplicationUninstallActionReason = ApplicationUninstallReason;

// Outcome for one component; expectedBytes and releasedBytes are stored separately and nothing
// here ties one to the other.
struct ApplicationUninstallActionResult {
    std::string componentId;
    UninstallComponentKind kind = UninstallComponentKind::ApplicationBinary;
    ApplicationActionStatus status = ApplicationActionStatus::Previewed;
    std::optional<ApplicationUninstallReason> reason;
    std::uint64_t expectedBytes = 0;
    std::uint64_t releasedBytes = 0;

    bool operator==(const ApplicationUninstallActionResult&) const = default;
};

struct ApplicationUninstallApplicationDetails {
    bool restartRequired = false;
    std::string planId;
    std::string applicationId;
    std::string applicationName;
    std::string applicationIdentifier;
    std::optional<std::string> applicationVersion;
    std::optional<std::string> applicationPublisher;
    // A default-constructed application reads as WindowsRegistry until a decoded value replaces
    // it.
    ApplicationPlatform applicationPlatform = ApplicationPlatform::WindowsRegistry;
    std::optional<InstallerKind> installerKind;
    std::vector<std::string> componentIds;
    std::vector<ApplicationUninstallActionResult> actions;

    bool operator==(const ApplicationUninstallApplicationDetails&) const = default;
};

// restartRequired is a member of its own at batch level, stored beside the per-application flags.
struct ApplicationUninstallOperationDetails {
    std::string batchId;
    std::vector<ApplicationUninstallApplicationDetails> applications;
    bool restartRequired = false;

    bool operator==(const ApplicationUninstallOperationDetails&) const = default;
};

template <>
struct HistoryEnum<ApplicationPlatform> {
    // Names give the stored order: "macosBundle" is index 0 and maps to MacosBundle.
    static constexpr std::array<std::string_view, 3> names{"macosBundle", "windowsRegistry", "linuxPackage"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<InstallerKind> {
    static constexpr std::array<std::string_view, 5> names{
        "windowsMsi", "windowsAppx", "windowsScoop", "windowsChocolatey", "windowsRegistered"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<UninstallComponentKind> {
    static constexpr std::array<std::string_view, 9> names{
        "applicationBinary", "nativeInstaller", "cache",           "applicationSupport", "preferences",
        "logs",              "savedState",      "sandboxContainer", "webData"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<ApplicationUninstallReason> {
    // Writing uses names; only accepted carries the second spelling, so adding a reason means
    // editing both arrays, e.g. appending one makes names 16 long and accepted 17, both with index
    // 15.
    static constexpr std::array<std::string_view, 15> names{
        "applicationUnavailable",
        "applicationRunning",
        "processStateUnavailable",
        "catalogChanged",
        "componentUnavailable",
        "componentChanged",
        "unsupportedExecutor",
        "executionAborted",
        "externalUninstallerContinuing",
        "permanentDeleteFailed",
        "recoveryRequired",
        "nativeInstallerFailed",
        "removalUnconfirmed",
        "nativeInstallerFailedAfterRemoval",
        "verificationFailed",
    };
    // The old name of permanentDeleteFailed is still read; it stands just before the name it maps to.
    static constexpr std::array<AcceptedName, 16> accepted{{
        {"applicationUnavailable", 0},
        {"applicationRunning", 1},
        {"processStateUnavailable", 2},
        {"catalogChanged", 3},
        {"componentUnavailable", 4},
        {"componentChanged", 5},
        {"unsupportedExecutor", 6},
        {"executionAborted", 7},
        {"externalUninstallerContinuing", 8},
        {"moveToTrashFailed", 9},
        {"permanentDeleteFailed", 9},
        {"recoveryRequired", 10},
        {"nativeInstallerFailed", 11},
        {"removalUnconfirmed", 12},
        {"nativeInstallerFailedAfterRemoval", 13},
        {"verificationFailed", 14},
    }};
};

}  // namespace sorrelbay::core::history
