/*
 * Builds the WindowsInventorySystem that the shared Windows inventory capture calls, binding each
 * step to a live system source: the uninstall registry views with Windows Installer and
 * uninstaller helpers, packaged applications through Windows PowerShell, package source facts at
 * the given locations, the system drive's file system name, the search service key, the version
 * key's texts and the developer tools. The two exported entry points resolve the current package
 * source locations each time, run the capture or the revision computation, and wrap any failure as
 * a PlatformError with OperationFailed.
 */
#include <windows.h>

#include <msi.h>

#include <array>

#include "base/utf.hpp"
#include "platform/developer_tools.hpp"
#include "platform/environment_expansion.hpp"
#include "platform/facade_applications.hpp"
#include "platform/known_folders.hpp"
#include "platform/package_locations.hpp"
#include "platform/package_source_collection.hpp"
#include "platform/package_source_revision.hpp"
#include "platform/windows/application_inventory_windows.hpp"
#include "platform/windows/inventory_revision.hpp"
#include "platform/windows/native_uninstall.hpp"
#include "platform/windows/registry_key_windows.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows_inventory_capture.hpp"

namespace sorrelbay::platform {

namespace {

constexpr char16_t kWindowsSearchKey[] = u"SYSTEM\\CurrentControlSet\\Services\\WSearch";
constexpr char16_t kWindowsVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Any scope other than Machine maps to the current user's hive.
HKEY root_of(RegistryScope scope) { return scope == RegistryScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::optional<std::string> system_drive_file_system() {
    const std::filesystem::path root = system_drive_root();
    // The file system name is read into 64 wide units; the view below stops at the first NUL, so
    // the unused zero-filled tail is dropped.
    std::array<wchar_t, 64> name{};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                               static_cast<DWORD>(name.size()))) {
        return std::nullopt;
    }
    const std::wstring_view units(name.data());
    return util::utf16_to_utf8_lossy(std::u16string(units.begin(), units.end()));
}

bool windows_search_present() {
    // Only whether the service key opens in the 64-bit view counts; none of its values is read.
    return win::open_registry_key(HKEY_LOCAL_MACHINE, kWindowsSearchKey, KEY_READ | KEY_WOW64_64KEY).has_value();
}

std::array<std::optional<std::string>, 3> windows_version_texts() {
    auto key = win::open_registry_key(HKEY_LOCAL_MACHINE, kWindowsVersionKey, KEY_READ | KEY_WOW64_64KEY);
    // When the version key cannot be opened, all three texts are empty optionals rather than an
    // error.
    if (!key) return {};
    // Each value is read on its own, so one missing value leaves only its slot empty.
    return {read_registry_text(**key, "ProductName"), read_registry_text(**key, "DisplayVersion"),
            read_registry_text(**key, "CurrentBuildNumber")};
}

// Windows Installer's icon of the product, when it names an existing regular file.
std::optional<std::filesystem::path> msi_product_icon(std::string_view product_code) {
    const std::u16string code = util::encode_wide_nul(product_code);
    // The reinterpretation relies on wchar_t and char16_t both being 16-bit units on Windows.
    const auto* wide_code = reinterpret_cast<LPCWSTR>(code.c_str());
    DWORD length = 0;
    // With a null buffer the call only reports the value's length, which excludes the terminator;
    // ERROR_MORE_DATA is also taken as a length answer, and a length of zero means the product has
    // no icon.
    UINT status = MsiGetProductInfoW(wide_code, L"ProductIcon", nullptr, &length);
    if ((status != ERROR_SUCCESS && status != ERROR_MORE_DATA) || length == 0) return std::nullopt;
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    // The capacity passed in counts the terminator, so a value of 10 units is read with size 11.
    DWORD size = length + 1;
    status = MsiGetProductInfoW(wide_code, L"ProductIcon", buffer.data(), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Cut back to the reported length so the trailing NUL does not become part of the path.
    buffer.resize(std::min<std::size_t>(length, buffer.size()));
    const std::filesystem::path icon(buffer);
    std::error_code error;
    // The error_code overload turns a missing file or an access failure into false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(icon, error)) return std::nullopt;
    return icon;
}

UninstallViewServices system_uninstall_view_services(const PackageSourceLocations& locations) {
    UninstallViewServices services;
    services.open_uninstall_key = [](RegistryScope scope, RegistryView view) {
        return win::open_registry_key(root_of(scope), kUninstallKeyPath, KEY_READ | registry_view_flag(view));
    };
    // A capture-less lambda wrapping the free function keeps the query's name unchanged if it is
    // overloaded.
    services.msi_contexts = [](std::string_view product_code) { return query_msi_product_contexts(product_code); };
    services.msi_product_icon = msi_product_icon;
    services.pin_uninstaller = [](std::string_view command, std::string_view key_name, bool machine_scope) {
        return native_uninstall::pin_registered_uninstaller(command, key_name, machine_scope);
    };
    services.user_folders = []() -> std::optional<WindowsUserFolders> {
        auto folders = resolve_windows_user_folders();
        if (!folders) return std::nullopt;
        // The resolved folders are moved out of the result, leaving nothing copied.
        return std::move(*folders);
    };
    // The environment is read once, when the services are built, and every registry view read
    // shares it.
    services.environment = current_environment_variables();
    services.chocolatey_root = locations.chocolatey_root;
    services.chocolatey_executable = locations.chocolatey_executable;
    return services;
}

}  // namespace

WindowsInventorySystem win::system_windows_inventory(const PackageSourceLocations& locations) {
    WindowsInventorySystem system;
    // Locations are captured by value, so the closure does not depend on the caller's reference
    // outliving this call.
    system.collect_package_sources = [locations](const util::CancellationCheck& cancellation) {
        return collect_package_source_facts(cancellation, locations);
    };
    // The services are built once here and owned by the closure, so every scope and view it reads
    // uses the same snapshot.
    system.read_view = [services = system_uninstall_view_services(locations)](
                           RegistryScope scope, RegistryView view, ApplicationRecordMap& records, SeenEntrySet& seen) {
        return read_uninstall_registry_view(scope, view, records, seen, services);
    };
    system.capture_packaged = [](ApplicationRecordMap& records, const util::CancellationCheck& cancellation) {
        return capture_packaged_applications(records, cancellation, native_uninstall::resolve_windows_powershell);
    };
    system.system_file_system = system_drive_file_system;
    system.windows_search_present = windows_search_present;
    system.version_texts = windows_version_texts;
    system.developer_tools = [](const std::vector<std::string>& names) { return capture_developer_tools(names); };
    const auto names = inventory_developer_tool_names();
    // The tool names are copied into a vector the system owns.
    system.tool_names.assign(names.begin(), names.end());
    return system;
}

Result<PlatformApplicationInventory, PlatformError> platform_capture_application_inventory(
    const util::CancellationCheck& cancellation) {
    // Locations are resolved afresh on every capture, so changes between captures are seen.
    auto inventory =
        capture_windows_application_inventory(cancellation, win::system_windows_inventory(current_package_source_locations()));
    // The error is moved into a PlatformError; no partial inventory is returned.
    if (!inventory) return Unexpected(PlatformError(std::move(inventory).error(), PlatformErrorCode::OperationFailed));
    return std::move(*inventory);
}

Result<std::string, PlatformError> platform_application_inventory_revision(const util::CancellationCheck& cancellation) {
    // The package source revision is handed over as a callable that resolves the current locations
    // when it is invoked.
    auto revision = win::compute_application_inventory_revision(
        cancellation, [] { return compute_package_source_revision(current_package_source_locations()); });
    if (!revision) return Unexpected(PlatformError(std::move(revision).error(), PlatformErrorCode::OperationFailed));
    return std::move(revision).value();
}

}  // namespace sorrelbay::platform
