/*
 * Captures the current user's packaged applications by running a fixed PowerShell script through
 * the controlled-command layer, decoding its JSON and merging each visible package into the
 * application records. run_script resolves PowerShell, captures its file identity, runs the
 * registered command, and checks the exit code, UTF-8, format and schema version. Every failure
 * becomes one text. capture_packaged_applications logs either that text or a count summary, then
 * merges. Merging either enriches the first record, in key order, that already names the package,
 * or inserts a new record under an "appx:" key.
 */
#include "platform/packaged_applications.hpp"

#include <algorithm>
#include <system_error>

#include "base/windows_path_shape.hpp"
#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/command/controlled_command.hpp"
#include "platform/directory_size.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/tagged_names.hpp"
#include "platform/inventory_log_targets.hpp"

namespace sorrelbay::platform {

// Start menu names are collected first, and the first name seen per family wins. A missing name,
// or one still an unresolved "ms-resource:" reference, falls back to the package name; the
// publisher falls back the same way. Only the manifest's first Application supplies the executable
// and icon, with Square44x44Logo preferred over Square150x150Logo. The counts come from the full
// package list: 120 packages with 40 visible give excludedCount 80. UTF-8 output without a
// byte-order mark suits the checks in run_script.
const std::string_view kPackagedApplicationScript = R"PS(
[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)
$ProgressPreference = 'SilentlyContinue'
$startNames = @{}
try {
  foreach ($app in @(Get-StartApps -ErrorAction SilentlyContinue)) {
    $family = ([string]$app.AppID).Split('!')[0]
    if (-not $startNames.ContainsKey($family)) { $startNames[$family] = [string]$app.Name }
  }
} catch { }
$packages = @(Get-AppxPackage -ErrorAction Stop)
$items = @(foreach ($package in $packages) {
  if (-not $package.IsFramework -and -not $package.IsResourcePackage -and -not $package.NonRemovable -and -not $package.IsPartiallyStaged) {
    $manifest = Get-AppxPackageManifest -Package $package.PackageFullName -ErrorAction SilentlyContinue
    $name = [string]$startNames[[string]$package.PackageFamilyName]
    if ([string]::IsNullOrEmpty($name) -or $name.StartsWith('ms-resource:')) { $name = [string]$package.Name }
    $publisher = [string]$manifest.Package.Properties.PublisherDisplayName
    if ([string]::IsNullOrEmpty($publisher) -or $publisher.StartsWith('ms-resource:')) { $publisher = [string]$package.Publisher }
    $application = @($manifest.Package.Applications.Application)[0]
    $executable = ''
    $icon = ''
    if ($null -ne $application) {
      $executable = [string]$application.Executable
      $icon = [string]$application.VisualElements.Square44x44Logo
      if ([string]::IsNullOrEmpty($icon)) { $icon = [string]$application.VisualElements.Square150x150Logo }
    }
    [ordered]@{
      systemSigned = ([string]$package.SignatureKind -eq 'System')
      packageFamilyName = [string]$package.PackageFamilyName
      packageFullName = [string]$package.PackageFullName
      name = $name
      version = [string]$package.Version
      publisher = $publisher
      installLocation = [string]$package.InstallLocation
      executable = $executable
      icon = $icon
    }
  }
})
$result = [ordered]@{
  schemaVersion = 1
  items = @($items)
  packageCount = $packages.Count
  excludedCount = $packages.Count - $items.Count
  frameworkCount = @($packages | Where-Object { $_.IsFramework }).Count
  resourceCount = @($packages | Where-Object { $_.IsResourcePackage }).Count
  nonRemovableCount = @($packages | Where-Object { $_.NonRemovable }).Count
  partiallyStagedCount = @($packages | Where-Object { $_.IsPartiallyStaged }).Count
}
ConvertTo-Json -InputObject $result -Depth 4 -Compress
)PS";

namespace {

// The same key is passed to both find_known_controlled_command and build_known_controlled_command,
// so the quiet flag and the built command describe one entry.
constexpr std::string_view kAppxCommand = "windows-appx-inventory";

using core::applications::PackagedApplicationInventory;
using core::applications::PackagedApplicationRecord;

// An icon named relative to the package, with no way out of it: only names and "." steps.
bool is_inside_relative_path(std::string_view text) {
    // For example, "Assets\Logo.png" passes, while "C:\x.png" is refused here. "..\x.png" is
    // refused below, because a parent step is neither a Name nor a Current component. A text that
    // splits into no components also fails.
    if (text.empty() || core::windows_paths::is_absolute_path(text)) return false;
    const auto components = core::windows_paths::split_path_components(text);
    return !components.empty() && std::all_of(components.begin(), components.end(), [](const auto& component) {
        return component.kind == core::windows_paths::ComponentKind::Name ||
               component.kind == core::windows_paths::ComponentKind::Current;
    });
}

bool is_existing_file(const std::filesystem::path& path) {
    // The error_code overload turns any failure to query the path into "not a file" instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

void append_unless_present(std::vector<std::string>& identifiers, const std::string& identifier) {
    const bool present = std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& had) {
        // The comparison ignores ASCII case, so "Foo_abc" and "foo_ABC" count once and the
        // spelling already present is kept.
        return util::ascii_equals_ignore_case(had, identifier);
    });
    if (!present) identifiers.push_back(identifier);
}

// The first record, in key order, that names the package by family or full name.
InstalledApplication* matching_record(ApplicationRecordMap& records, const PackagedApplicationRecord& item) {
    std::vector<const std::string*> keys;
    keys.reserve(records.size());
    for (const auto& entry : records) keys.push_back(&entry.first);
    // Sorting the keys makes the choice deterministic when several records name the same package,
    // whatever order the map iterates in.
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* key : keys) {
        // The keys were taken from this same map, so at() finds every one of them.
        InstalledApplication& record = records.at(*key);
        for (const auto& identifier : record.identifiers) {
            if (util::ascii_equals_ignore_case(identifier, item.package_family_name) ||
                util::ascii_equals_ignore_case(identifier, item.package_full_name)) {
                return &record;
            }
        }
    }
    return nullptr;
}

void merge_item(const PackagedApplicationRecord& item, ApplicationRecordMap& records) {
    // An item without a family, name or install location is dropped here. It still counts in
    // PackagedCapture::count.
    if (item.package_family_name.empty() || item.name.empty() || item.install_location.empty()) return;
    const std::filesystem::path install = util::path_from_utf8(item.install_location);
    // A directory that cannot be measured counts as 0 bytes rather than dropping the item.
    const std::uint64_t size = measure_directory_size(install).value_or(0);
    std::optional<std::filesystem::path> executable;
    if (!item.executable.empty()) {
        std::filesystem::path candidate = install / util::path_from_utf8(item.executable);
        // The executable is kept only if a regular file exists at that name under the install
        // directory.
        if (is_existing_file(candidate)) executable = std::move(candidate);
    }
    const std::string_view icon_text = util::trim_white_space(item.icon);
    const std::filesystem::path icon =
        is_inside_relative_path(icon_text) ? install / util::path_from_utf8(icon_text) : install;
    const std::optional<std::uint64_t> installed = creation_time_millis(install);
    const PackagedApplicationSource source{item.package_family_name, item.package_full_name, size};

    // A matched record keeps its name, version and publisher. Its size, icon, location, source and
    // classification are overwritten. The system flag is only ever raised. The install date is
    // replaced only when the creation time could be read.
    if (InstalledApplication* record = matching_record(records, item)) {
        insert_package_reference(record->package_references,
                                 {item.package_family_name, PackageSourceKind::PackagedApplication});
        append_unless_present(record->identifiers, item.package_family_name);
        append_unless_present(record->identifiers, item.package_full_name);
        if (item.system_signed) record->system_component = true;
        record->estimated_size_bytes = size;
        if (installed) record->install_date_ms = installed;
        record->icon_path = icon;
        record->install_location = install;
        if (executable) record->executables.push_back(*executable);
        record->source = source;
        record->uninstaller_classification = kUninstallerNotRefused;
        return;
    }
    // The lowercased family forms both the id and the map key, so families differing only in case
    // end in one record, and insert_or_assign lets the later one replace the earlier.
    const std::string lower_family = util::ascii_lowercase(item.package_family_name);
    InstalledApplication record;
    record.application_id = "windows-appx:" + lower_family;
    record.source_key = item.package_family_name;
    // The display name joins the identifiers only for a new record; enriching adds just the family
    // and full names.
    record.identifiers = {item.package_family_name, item.package_full_name, item.name};
    record.package_references = {{item.package_family_name, PackageSourceKind::PackagedApplication}};
    record.name = item.name;
    if (executable) record.executables.push_back(*executable);
    if (!item.version.empty()) record.version = item.version;
    if (!item.publisher.empty()) record.publisher = item.publisher;
    record.estimated_size_bytes = size;
    record.system_component = item.system_signed;
    record.install_date_ms = installed;
    record.icon_path = icon;
    record.install_location = install;
    record.source = source;
    record.uninstaller_classification = kUninstallerNotRefused;
    records.insert_or_assign("appx:" + lower_family, std::move(record));
}

// The decoded document, or the failure text of the step that stopped it.
Result<PackagedApplicationInventory, std::string> run_script(const util::CancellationCheck& cancellation,
                                                             const PowerShellResolver& resolve_powershell) {
    auto powershell = resolve_powershell();
    if (!powershell) {
        return Unexpected("windows_powershell_resolve_failed error=" +
                          std::string(native_uninstall::native_uninstall_error_text(powershell.error())));
    }
    // A PowerShell whose file identity cannot be captured is refused with the same reason as a
    // command that cannot be built.
    auto identity = capture_file_identity(*powershell);
    if (!identity) return Unexpected(std::string("windows_powershell_capture_failed reason=invalidExecutable"));
    const auto* known = find_known_controlled_command(kAppxCommand);
    auto command = build_known_controlled_command(kAppxCommand, std::move(*identity),
                                                  {std::string(kPackagedApplicationScript)}, cancellation);
    // The lookup is checked only here, after the build, so a missing registration and a failed
    // build give one text.
    if (!known || !command) return Unexpected(std::string("windows_powershell_capture_failed reason=invalidExecutable"));
    auto output = execute_controlled_command(*command, known->quiet);
    if (!output) {
        return Unexpected("windows_powershell_failed reason=" +
                          std::string(controlled_command_error_status_word(output.error())));
    }
    // A non-zero exit is refused before the output is examined, even if stdout holds a complete
    // document.
    if (output->exit_code != 0) {
        return Unexpected("windows_powershell_failed exit_code=" + optional_os_code_text(output->exit_code));
    }
    // The decoder expects UTF-8 text, so invalid bytes are refused here with their own message
    // instead of a parse error.
    if (!util::is_valid_utf8(output->stdout_data)) {
        return Unexpected(std::string("windows_powershell_output_invalid error=invalid utf-8 sequence"));
    }
    auto decoded = core::applications::parse_packaged_application_inventory(
        util::trim_white_space(output->stdout_data));
    if (!decoded) return Unexpected("windows_packaged_application_parse_failed error=" + decoded.error().text());
    // Only schema 1 is accepted. A document with schemaVersion 2 decodes fully but is still
    // refused.
    if (decoded->schema_version != 1) return Unexpected(std::string("windows_packaged_application_schema_unsupported"));
    return std::move(*decoded);
}

}  // namespace

void merge_packaged_applications(const std::vector<PackagedApplicationRecord>& items, ApplicationRecordMap& records) {
    for (const auto& item : items) merge_item(item, records);
}

PackagedCapture capture_packaged_applications(ApplicationRecordMap& records, const util::CancellationCheck& cancellation,
                                              const PowerShellResolver& resolve_powershell) {
    auto document = run_script(cancellation, resolve_powershell);
    if (!document) {
        SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget,
                      log::Event("windows_packaged_application_inventory_failed")
                          .field("error", util::bounded_text_of_string(document.error()))
                          .text());
        // On any failure the records are left untouched, and the capture reports count 0 and not
        // complete.
        return {};
    }
    SORRELBAY_LOG(log::Level::Info, kInventoryLogTarget,
                  log::Event("windows_packaged_application_filter_summary")
                      .field("package_count", document->package_count)
                      .field("visible_count", std::uint64_t{document->items.size()})
                      .field("excluded_count", document->excluded_count)
                      .field("framework_count", document->framework_count)
                      .field("resource_count", document->resource_count)
                      .field("non_removable_count", document->non_removable_count)
                      .field("partially_staged_count", document->partially_staged_count)
                      .text());
    merge_packaged_applications(document->items, records);
    // The count is the number of decoded items, including those that merge_item skipped.
    return PackagedCapture{document->items.size(), true};
}

}  // namespace sorrelbay::platform
