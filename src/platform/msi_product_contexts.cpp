/*
 * Turns a walk over a product's Windows Installer entries, supplied as a callback, into one
 * install scope, no scope, or an error. The callback is called with indices 0, 1, 2 and so on
 * until it reports the end status or an error.
 */
#include "platform/msi_product_contexts.hpp"

namespace sorrelbay::platform {

namespace {

using native_uninstall::NativeUninstallError;
using native_uninstall::NativeUninstallErrorKind;

// A product has at most a handful of entries; an enumeration that never ends is a failure.
constexpr std::uint32_t kMsiContextWalkLimit = 4096;
// This is reported as the native code when the walk reaches the limit without an end status.
constexpr std::uint32_t kErrorInvalidData = 13;

}  // namespace

Result<std::optional<MsiInstallScope>, NativeUninstallError> query_msi_product_contexts(
    const MsiContextEnumerator& enumerate) {
    bool per_user = false;
    bool per_machine = false;
    for (std::uint32_t index = 0; index < kMsiContextWalkLimit; ++index) {
        std::uint32_t context = 0;
        const std::uint32_t status = enumerate(index, context);
        if (status == kMsiNoMoreItems) {
            if (per_user && per_machine) {
                return Unexpected(NativeUninstallError{NativeUninstallErrorKind::RegistrationChanged, std::nullopt});
            }
            if (per_machine) return std::optional<MsiInstallScope>(MsiInstallScope::PerMachine);
            if (per_user) return std::optional<MsiInstallScope>(MsiInstallScope::PerUser);
            return std::optional<MsiInstallScope>();
        }
        if (status != 0) return Unexpected(NativeUninstallError{NativeUninstallErrorKind::NativeFailure, status});
        // Both user contexts fold into PerUser; for example, contexts 2 then 4 set both flags, and
        // the walk ends as registration_changed.
        if (context == kMsiContextUserManaged || context == kMsiContextUserUnmanaged) {
            per_user = true;
        } else if (context == kMsiContextMachine) {
            per_machine = true;
        } else {
            return std::optional<MsiInstallScope>();
        }
    }
    return Unexpected(NativeUninstallError{NativeUninstallErrorKind::NativeFailure, kErrorInvalidData});
}

}  // namespace sorrelbay::platform
