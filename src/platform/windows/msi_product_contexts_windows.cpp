/*
 * Supplies the Windows Installer enumeration to the shared query_msi_product_contexts. For each
 * index, the callback asks MsiEnumProductsExW for the product code's entry across all install
 * contexts. It stores the context found and returns the raw status for the shared code to
 * interpret.
 */
#include <windows.h>

#include <msi.h>

#include "base/utf.hpp"
#include "platform/msi_product_contexts.hpp"

namespace sorrelbay::platform {

Result<std::optional<MsiInstallScope>, native_uninstall::NativeUninstallError> query_msi_product_contexts(
    std::string_view product_code) {
    // The code is converted once, NUL-terminated, outside the callback, so every index reuses it.
    const std::u16string code = util::encode_wide_nul(product_code);
    return query_msi_product_contexts([&](std::uint32_t index, std::uint32_t& context) -> std::uint32_t {
        MSIINSTALLCONTEXT installed = MSIINSTALLCONTEXT_NONE;
        const UINT status = MsiEnumProductsExW(reinterpret_cast<LPCWSTR>(code.c_str()), nullptr,
                                               MSIINSTALLCONTEXT_ALL, index, nullptr, &installed, nullptr, nullptr);
        context = static_cast<std::uint32_t>(installed);
        return status;
    });
}

}  // namespace sorrelbay::platform
