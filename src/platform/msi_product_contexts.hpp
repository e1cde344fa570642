#pragma once

// In which contexts Windows Installer has a product installed: per user, per machine, or not at
// all. A product installed both ways is a registration that changed under us.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "platform/native_uninstall/native_uninstall_error.hpp"

namespace sorrelbay::platform {

enum class MsiInstallScope : std::uint8_t { PerUser, PerMachine };

inline constexpr std::uint32_t kMsiContextUserManaged = 1;
inline constexpr std::uint32_t kMsiContextUserUnmanaged = 2;
inline constexpr std::uint32_t kMsiContextMachine = 4;
inline constexpr std::uint32_t kMsiNoMoreItems = 259;

// One enumeration call: sets the installed context of the product's entry at `index` and answers
// the system's status (0, 259 at the end, or an error).
using MsiContextEnumerator = std::function<std::uint32_t(std::uint32_t index, std::uint32_t& context)>;

// Walks the entries from index 0. A context other than 1, 2 and 4 answers none at once; the end
// answers the one scope found (none when nothing was found), or registration_changed when both
// were; any other status fails with native_failure carrying it. The walk is bounded.
Result<std::optional<MsiInstallScope>, native_uninstall::NativeUninstallError> query_msi_product_contexts(
    const MsiContextEnumerator& enumerate);

// The system's Windows Installer, for the product code given (windows build only).
Result<std::optional<MsiInstallScope>, native_uninstall::NativeUninstallError> query_msi_product_contexts(
    std::string_view product_code);

}  // namespace sorrelbay::platform
