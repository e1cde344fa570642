/*
 * Reads every subkey of one uninstall registry root, given by a scope and a registry view, into
 * application records keyed by scope text and lower-cased subkey. Each subkey is opened, filtered,
 * given a size, date and publisher, and assigned a source: a Windows Installer product, its own
 * pinned command, or a Chocolatey package. It is then turned into a record and either inserted or
 * merged into the record already under its key. Keys whose sources conflicted are added to the
 * seen set, and later registrations under them get no source. A failed entry is logged and marks
 * the read incomplete.
 */
#include "platform/uninstall_registry_view.hpp"

#include <algorithm>
#include <map>

#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/chocolatey_metadata.hpp"
#include "platform/directory_size.hpp"
#include "platform/facade_paths.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_metadata.hpp"
#include "platform/registry_subkey_walk.hpp"
#include "platform/tagged_names.hpp"
#include "platform/uninstall_entry_values.hpp"
#include "platform/uninstall_source.hpp"
#include "platform/inventory_log_targets.hpp"

namespace sorrelbay::platform {

namespace {

namespace nu = native_uninstall;


// Where the view is: its scope and registry view, for every event.
struct ViewPlace {
    RegistryScope scope;
    RegistryView view;
};

log::Event& at_view(log::Event& event, const ViewPlace& place) {
    return event.raw("scope", registry_scope_text(place.scope)).raw("registry_view", registry_view_name(place.view));
}

// Builds the identifier used in log events: scope text S and lower-cased subkey foo give
// windows-registry:S:foo.
std::string registry_identifier(RegistryScope scope, std::string_view lower_subkey) {
    return "windows-registry:" + std::string(registry_scope_text(scope)) + ":" + std::string(lower_subkey);
}

// What one registration contributes, before it is merged.
struct Registration {
    std::string subkey;
    // An ASCII-lower-cased copy of the subkey, used in keys and identifiers. Two subkeys differing
    // only in case therefore land on the same record.
    std::string lower_subkey;
    std::string display_name;
    std::optional<std::string> publisher;
    // EstimatedSize times 1024, or zero when the value is absent or unreadable.
    std::uint64_t estimated_size = 0;
    std::optional<std::uint64_t> install_time;
    ApplicationSource source;
    // Starts as not refused. A refused uninstall command overwrites it with the classification of
    // the pin result.
    std::uint8_t classification = kUninstallerNotRefused;
    std::optional<std::string> chocolatey_package;
};

void log_rejection(const ViewPlace& place, const Registration& registration, const RegistryKey& entry,
                   const nu::UninstallRejection& rejection) {
    // Missing commands are logged at Debug, missing executables at Info, and every other reason at
    // Warn. The enabled check comes first, so no event is built when it would be discarded.
    log::Level level = log::Level::Warn;
    if (rejection.reason == nu::UninstallRejectionReason::CommandMissing) level = log::Level::Debug;
    if (rejection.reason == nu::UninstallRejectionReason::ExecutableMissing) level = log::Level::Info;
    if (!log::enabled(level, kInventoryLogTarget)) return;
    const bool quiet_command_present = entry.value_bytes("QuietUninstallString").has_value();
    const std::optional<std::int32_t> native =
        rejection.native_code ? std::optional<std::int32_t>(static_cast<std::int32_t>(*rejection.native_code))
                              : std::nullopt;
    log::Event event("windows_uninstall_registration_rejected");
    // The application id is built the same way as the other events of this view, so rejections can
    // be matched to their record's registry identifier.
    event.raw("application_id", application_uninstall_id(registry_identifier(place.scope, registration.lower_subkey)));
    at_view(event, place)
        .raw("source", "uninstall_string")
        .field("registry_key", util::bounded_text_of_str(registration.subkey))
        .raw("reason", nu::uninstall_rejection_reason_name(rejection.reason))
        .raw("detail", rejection.detail)
        .raw("target_kind", rejection.target_kind)
        .raw("native_code", optional_os_code_text(native))
        .field("quiet_command_present", quiet_command_present);
    log::write(level, kInventoryLogTarget, std::move(event).text());
}

// The Windows Installer product behind a braced-GUID registration, when it is installed.
std::optional<MsiApplicationSource> installed_product(const RegistryKey& entry, const Registration& registration,
                                                      const UninstallViewServices& services) {
    // A product is looked up only when WindowsInstaller reads as 1 and the subkey is a braced
    // GUID. If either fails, the registration falls back to its own command.
    if (read_registry_dword(entry, "WindowsInstaller") != 1u || !is_product_code_subkey(registration.subkey)) {
        return std::nullopt;
    }
    std::string product_code = registration.subkey;
    // ASCII letters are upper-cased before the query, so a lower-case subkey still finds its
    // product. The upper-cased code is also the one the source keeps.
    std::transform(product_code.begin(), product_code.end(), product_code.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    auto contexts = services.msi_contexts(product_code);
    // A failed query is logged and treated like an absent product. A successful query with no
    // context means the product is not installed.
    if (!contexts) {
        SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget,
                      log::Event("windows_msi_context_query_failed")
                          .field("error", util::bounded_text_of_string(
                                              std::string(nu::native_uninstall_error_text(contexts.error()))))
                          .text());
        return std::nullopt;
    }
    if (!*contexts) return std::nullopt;
    // The per-machine flag is true only for a PerMachine context and false for every other
    // context.
    return MsiApplicationSource{std::move(product_code), registration.estimated_size,
                                **contexts == MsiInstallScope::PerMachine};
}

// The registration's own uninstall command, pinned; a refusal leaves no source and its reason.
void classify_registered_command(const RegistryKey& entry, const ViewPlace& place, Registration& registration,
                                 const UninstallViewServices& services) {
    auto command = query_registry_string(entry, "UninstallString");
    // Starts as an empty rejection, and each branch below overwrites it.
    nu::RegisteredUninstallerPinResult pin = Unexpected(nu::UninstallRejection{});
    if (!command) {
        // NotFound means there is no UninstallString value and becomes CommandMissing, logged at
        // Debug. Any other read error becomes CommandUnreadable.
        const bool missing = command.error().kind() == IoErrorKind::NotFound;
        const auto code = command.error().os_code();
        pin = Unexpected(nu::UninstallRejection{
            code ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*code)) : std::nullopt,
            "read_registry_value", nu::target_kind::kUnknown,
            missing ? nu::UninstallRejectionReason::CommandMissing : nu::UninstallRejectionReason::CommandUnreadable});
    } else {
        // The machine flag is set only for machine-scope registrations. The subkey goes along with
        // the command text.
        pin = services.pin_uninstaller(*command, registration.subkey, place.scope == RegistryScope::Machine);
    }
    if (!pin) {
        registration.classification = nu::uninstaller_classification_value(pin);
        log_rejection(place, registration, entry, pin.error());
        return;
    }
    // The zero is the estimated size. derive_record later copies the record's final size into it.
    registration.source = RegisteredApplicationSource{registration.subkey, pin->digest, 0, place.scope,
                                                      place.view == RegistryView::Registry32, pin->kind};
    registration.classification = kUninstallerNotRefused;
    const auto kind = static_cast<nu::RegisteredUninstallerKind>(pin->kind);
    // Only batch-script and rundll32 uninstallers get an Info event. Other accepted kinds produce
    // no log line here.
    const char* event = kind == nu::RegisteredUninstallerKind::BatchScript ? "windows_registered_batch_uninstaller_recognized"
                        : kind == nu::RegisteredUninstallerKind::Rundll32   ? "windows_registered_rundll32_uninstaller_recognized"
                                                                            : nullptr;
    if (!event) return;
    SORRELBAY_LOG(log::Level::Info, kInventoryLogTarget, [&] {
        log::Event line(event);
        line.raw("application_id", application_uninstall_id(registry_identifier(place.scope, registration.lower_subkey)));
        at_view(line, place).raw("command_kind", nu::registered_uninstaller_kind_name(kind));
        return std::move(line).text();
    }());
}

// Decides the registration's source: a Windows Installer product, else its own command; a
// Chocolatey package takes precedence over both.
void resolve_source(const RegistryKey& entry, const ViewPlace& place, Registration& registration,
                    const UninstallViewServices& services) {
    if (auto product = installed_product(entry, registration, services)) {
        registration.source = std::move(*product);
        registration.classification = kUninstallerNotRefused;
    } else {
        classify_registered_command(entry, place, registration, services);
    }
    // Chocolatey is checked after the source is decided, so a usable package replaces a product or
    // command source. A ChocolateyPackageName value wins over a package derived from
    // InstallSource.
    registration.chocolatey_package = read_registry_text(entry, "ChocolateyPackageName");
    if (!registration.chocolatey_package) {
        if (auto install_source = read_registry_text(entry, "InstallSource")) {
            registration.chocolatey_package =
                chocolatey_package_from_install_source(*install_source, services.chocolatey_root);
        }
    }
    if (!registration.chocolatey_package) return;
    // When no uninstall target can be built for the package, the earlier source stays. The package
    // name is still kept for the package references.
    if (auto chocolatey = chocolatey_uninstall_target(*registration.chocolatey_package, registration.estimated_size,
                                                      services.chocolatey_root, services.chocolatey_executable)) {
        registration.source = std::move(*chocolatey);
        registration.classification = kUninstallerNotRefused;
    }
}

std::optional<std::filesystem::path> expanded_path(const std::optional<std::string>& text,
                                                   const UninstallViewServices& services) {
    if (!text) return std::nullopt;
    // Environment variables are expanded using the services' environment before the text becomes a
    // path.
    return util::path_from_utf8(expand_environment_variables(*text, services.environment));
}

std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path) {
    auto resolved = canonicalize_path(path);
    // A path that cannot be canonicalized gives none, which measured_install_size treats as
    // nothing to measure.
    if (!resolved) return std::nullopt;
    return std::move(*resolved);
}

// A per-user install directory strictly inside the profile that is no application data root and
// not the temporary directory, with the icon inside it: the one place whose size is measured.
std::uint64_t measured_install_size(const std::optional<std::filesystem::path>& location,
                                    const std::optional<std::filesystem::path>& icon,
                                    const UninstallViewServices& services) {
    // Without both a location and an icon there is nothing to tie the folder to the application,
    // so the size stays zero.
    if (!location || !icon) return 0;
    const auto a = canonical_form(*location);
    const auto b = canonical_form(*icon);
    if (!a || !b) return 0;
    const auto folders = services.user_folders ? services.user_folders() : std::nullopt;
    if (!folders) return 0;
    const auto profile = canonical_form(folders->profile);
    // The location must lie strictly below the profile. The profile itself, and anything outside
    // it, gives zero.
    if (!profile || platform_paths_equivalent(*a, *profile) || !platform_path_is_within(*a, *profile)) return 0;
    // The icon must lie within the location, which ties the measured folder to this registration.
    if (!platform_path_is_within(*b, *a)) return 0;
    // The app-data roots plus the temporary folder are refused, but only by equality. A folder
    // below one of them is still measured.
    std::vector<std::filesystem::path> refused = folders->app_data_roots;
    refused.push_back(folders->temp);
    for (const auto& folder : refused) {
        const auto resolved = canonical_form(folder);
        if (resolved && platform_paths_equivalent(*a, *resolved)) return 0;
    }
    // A failed measurement gives zero, the same value as an unknown size.
    return measure_directory_size(*a).value_or(0);
}

std::vector<PackageReference> package_references(const RegistryKey& entry, const ViewPlace& place,
                                                 const Registration& registration, RegistryScope key_scope) {
    std::vector<PackageReference> noted;
    if (auto winget = read_registry_text(entry, "WinGetPackageIdentifier")) {
        noted.push_back({std::move(*winget), PackageSourceKind::Winget});
    }
    if (auto scoop = read_registry_text(entry, "ScoopPackageName")) {
        // Scoop names are prefixed with the view's scope text, so the same package read in two
        // scopes stays two references.
        noted.push_back({std::string(registry_scope_text(place.scope)) + ":" + *scoop, PackageSourceKind::Scoop});
    }
    if (registration.chocolatey_package) {
        noted.push_back({*registration.chocolatey_package, PackageSourceKind::Chocolatey});
    }
    if (auto steam = steam_application_of_subkey(registration.subkey)) {
        noted.push_back({std::move(*steam), PackageSourceKind::Steam});
    }
    // The registry-entry reference uses key_scope, derived from the decided source, while the
    // Scoop reference above uses the view's scope.
    std::vector<PackageReference> references{
        {std::string(registry_scope_text(key_scope)) + ":" + registration.subkey, PackageSourceKind::RegistryEntry}};
    if (const auto* msi = std::get_if<MsiApplicationSource>(&registration.source)) {
        references.push_back({msi->product_code, PackageSourceKind::WindowsInstaller});
    }
    // Each insertion skips a same-kind duplicate, ignoring ASCII case, and sorts the whole list
    // again.
    for (auto& reference : noted) insert_package_reference(references, std::move(reference));
    return references;
}

// The record of a registration that passed the filters, its source decided.
InstalledApplication derive_record(const RegistryKey& entry, const ViewPlace& place, Registration& registration,
                                   const std::string& key, const UninstallViewServices& services) {
    const RegistryScope key_scope = source_scope(registration.source, place.scope);
    InstalledApplication record;
    // The application id reuses the inventory key, so it carries the source's scope text and the
    // lower-cased subkey.
    record.application_id = "windows-registry:" + key;
    record.source_key = registration.subkey;
    record.identifiers = registration_identifiers(registration.subkey, registration.display_name,
                                                  registry_scope_text(key_scope), registration.publisher);
    record.package_references = package_references(entry, place, registration, key_scope);
    record.name = registration.display_name;
    std::optional<std::string> location_text;
    // InstallLocation and DisplayIcon both pass through the text rules and then through
    // environment expansion. A value refused by the rules leaves its field empty.
    if (auto value = read_registry_text(entry, "InstallLocation")) location_text = install_location_text(*value);
    record.install_location = expanded_path(location_text, services);
    std::optional<std::string> icon_text;
    if (auto value = read_registry_text(entry, "DisplayIcon")) icon_text = display_icon_text(*value);
    record.icon_path = expanded_path(icon_text, services);
    // When there is no usable DisplayIcon, the icon comes from the Windows Installer product if
    // there is one, and otherwise from the install location.
    if (!record.icon_path) {
        if (const auto* msi = std::get_if<MsiApplicationSource>(&registration.source)) {
            record.icon_path = services.msi_product_icon(msi->product_code);
        }
    }
    if (!record.icon_path) record.icon_path = record.install_location;
    // An icon path with an exe extension is also recorded as the executable, including when it
    // came from the location fallback.
    if (record.icon_path && has_exe_extension(util::path_text_lossy(*record.icon_path))) {
        record.executables.push_back(*record.icon_path);
    }
    record.estimated_size_bytes = registration.estimated_size;
    if (auto* command = std::get_if<RegisteredApplicationSource>(&registration.source)) {
        // A size is measured on disk only for a current-user registered command whose
        // EstimatedSize was zero or absent. The result, measured or not, is then copied into the
        // command source.
        if (record.estimated_size_bytes == 0 && command->scope == RegistryScope::CurrentUser) {
            record.estimated_size_bytes = measured_install_size(record.install_location, record.icon_path, services);
        }
        command->estimated_size_bytes = record.estimated_size_bytes;
    }
    record.install_date_ms = registration.install_time;
    // Without a parsed InstallDate, the creation time of the install location is used, or else
    // that of the first executable's folder.
    if (!record.install_date_ms) {
        if (record.install_location) {
            record.install_date_ms = creation_time_millis(*record.install_location);
        } else if (!record.executables.empty() && record.executables.front().has_parent_path()) {
            record.install_date_ms = creation_time_millis(record.executables.front().parent_path());
        }
    }
    return record;
}

void merge_record(InstalledApplication& existing, InstalledApplication incoming, const std::string& key,
                  const ViewPlace& place, SeenEntrySet& seen) {
    // Incoming references, identifiers and executables are added only when no equal one is
    // present. The existing ones keep their order, and identifiers are not sorted again.
    for (auto& reference : incoming.package_references) {
        insert_package_reference(existing.package_references, std::move(reference));
    }
    for (auto& identifier : incoming.identifiers) {
        const bool present = std::any_of(existing.identifiers.begin(), existing.identifiers.end(),
                                         [&](const std::string& had) { return util::ascii_equals_ignore_case(had, identifier); });
        if (!present) existing.identifiers.push_back(std::move(identifier));
    }
    for (auto& executable : incoming.executables) {
        const bool present = std::any_of(existing.executables.begin(), existing.executables.end(),
                                         [&](const std::filesystem::path& had) { return paths_written_equal(had, executable); });
        if (!present) existing.executables.push_back(std::move(executable));
    }
    switch (merge_application_sources(existing.source, incoming.source)) {
        case SourceMerge::Keep: break;
        case SourceMerge::Take:
            existing.source = std::move(incoming.source);
            existing.uninstaller_classification = kUninstallerNotRefused;
            break;
        case SourceMerge::Conflict: {
            // A conflict marks the key in seen, so every later registration with this key in a
            // read given the same set also gets no source.
            seen.insert(key);
            existing.source = NoApplicationSource{};
            existing.uninstaller_classification = kRegistrationConflict;
            SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget, [&] {
                log::Event event("windows_uninstall_registration_rejected");
                event.raw("application_id", application_uninstall_id(existing.application_id));
                at_view(event, place).raw("reason", "registration_conflict");
                return std::move(event).text();
            }());
            break;
        }
    }
    // The larger size wins. Date, icon and location are filled from the incoming record only where
    // the existing one has none.
    existing.estimated_size_bytes = std::max(existing.estimated_size_bytes, incoming.estimated_size_bytes);
    if (!existing.install_date_ms) existing.install_date_ms = incoming.install_date_ms;
    if (!existing.icon_path) existing.icon_path = std::move(incoming.icon_path);
    if (!existing.install_location) existing.install_location = std::move(incoming.install_location);
}

enum class Exclusion : std::uint8_t { None, HiddenComponent, ChildRegistration, SystemUpdate, DisplayNameMissing };

const char* exclusion_text(Exclusion exclusion) {
    switch (exclusion) {
        case Exclusion::HiddenComponent: return "hidden_component";
        case Exclusion::ChildRegistration: return "child_registration";
        case Exclusion::SystemUpdate: return "system_update";
        case Exclusion::DisplayNameMissing: return "display_name_missing";
        case Exclusion::None: break;
    }
    return "";
}

// The filters, in order; sets the display name of a registration that passes them.
Exclusion exclusion_of(const RegistryKey& entry, Registration& registration) {
    // SystemComponent excludes the entry only when its raw value reads as a dword equal to 1. Any
    // other value, or bytes that are not a dword, let it pass.
    if (auto raw = entry.value_bytes("SystemComponent")) {
        if (auto number = registry_dword_of(*raw); number && *number == 1) return Exclusion::HiddenComponent;
    }
    // Any readable ParentKeyName excludes the entry, whatever its text.
    if (read_registry_text(entry, "ParentKeyName")) return Exclusion::ChildRegistration;
    if (auto release = read_registry_text(entry, "ReleaseType")) {
        // These release types are matched exactly and with case, so other spellings pass the
        // filter.
        if (*release == "Security Update" || *release == "Update" || *release == "Hotfix") return Exclusion::SystemUpdate;
    }
    // A blank DisplayName is not replaced by QuietDisplayName.
    auto name = read_registry_text(entry, "DisplayName");
    if (!name) name = read_registry_text(entry, "QuietDisplayName");
    // A name that is blank after trimming excludes the entry. A name that passes is kept untrimmed
    // as the display name.
    if (!name || util::trim_white_space(*name).empty()) return Exclusion::DisplayNameMissing;
    registration.display_name = std::move(*name);
    return Exclusion::None;
}

// Writes the counts as a JSON-style object in the map's key order. Two hidden components and one
// update give {"hidden_component": 2, "system_update": 1}.
std::string counts_text(const std::map<std::string, std::uint64_t>& counts) {
    std::string text = "{";
    for (const auto& [reason, count] : counts) {
        if (text.size() > 1) text += ", ";
        text += "\"" + reason + "\": " + std::to_string(count);
    }
    return text + "}";
}

}  // namespace

UninstallViewRead read_uninstall_registry_view(RegistryScope scope, RegistryView view, ApplicationRecordMap& records,
                                               SeenEntrySet& seen, const UninstallViewServices& services) {
    const ViewPlace place{scope, view};
    auto root = services.open_uninstall_key(scope, view);
    if (!root) {
        const IoError& error = root.error();
        // A missing root is an expected absence and is logged at Info. Any other open failure is
        // logged at Warn. Both return a default-constructed read instead of the
        // opened-and-complete pair at the end.
        if (error.kind() == IoErrorKind::NotFound) {
            SORRELBAY_LOG(log::Level::Info, kInventoryLogTarget, [&] {
                log::Event event("windows_uninstall_inventory_view_absent");
                return std::move(at_view(event, place)).text();
            }());
        } else {
            SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget, [&] {
                log::Event event("windows_uninstall_inventory_view_unavailable");
                at_view(event, place)
                    .raw("native_code", optional_os_code_text(error.os_code()))
                    .raw("error_kind", io_error_kind_name(error.kind()));
                return std::move(event).text();
            }());
        }
        return {};
    }
    const RegistryKey& view_key = **root;
    bool complete = true;
    std::map<std::string, std::uint64_t> excluded;
    // The subkey walk calls this for a name it could not enumerate. Status zero means the name was
    // not valid UTF-16 rather than an OS error code.
    const auto skipped = [&](std::uint32_t status) {
        complete = false;
        SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget, [&] {
            log::Event event("windows_uninstall_inventory_entry_failed");
            const std::optional<std::int32_t> code =
                status != 0 ? std::optional<std::int32_t>(static_cast<std::int32_t>(status)) : std::nullopt;
            const IoError error = status != 0 ? registry_io_error(static_cast<std::int32_t>(status))
                                              : IoError::from_kind(IoErrorKind::InvalidData, "invalid UTF-16");
            at_view(event, place)
                .raw("stage", "enumerate")
                .raw("native_code", optional_os_code_text(code))
                .raw("error_kind", io_error_kind_name(error.kind()));
            return std::move(event).text();
        }());
    };
    const auto visit = [&](std::u16string_view name, std::string subkey) {
        Registration registration;
        registration.subkey = std::move(subkey);
        registration.lower_subkey = util::ascii_lowercase(registration.subkey);
        // A subkey that cannot be opened is logged with its identifier and skipped. The read goes
        // on with the next name but is now incomplete.
        auto entry = view_key.open_subkey(name);
        if (!entry) {
            complete = false;
            SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget, [&] {
                log::Event event("windows_uninstall_inventory_entry_failed");
                event.raw("application_id",
                          application_uninstall_id(registry_identifier(scope, registration.lower_subkey)));
                at_view(event, place)
                    .raw("stage", "open_entry")
                    .raw("native_code", optional_os_code_text(entry.error().os_code()))
                    .raw("error_kind", io_error_kind_name(entry.error().kind()));
                return std::move(event).text();
            }());
            return;
        }
        const RegistryKey& key = **entry;
        // An excluded entry counts toward its reason in the summary and produces no record.
        if (const Exclusion exclusion = exclusion_of(key, registration); exclusion != Exclusion::None) {
            ++excluded[exclusion_text(exclusion)];
            return;
        }
        // The size is EstimatedSize times 1024, so a value of 2048 gives 2097152 bytes.
        if (auto size = read_registry_dword(key, "EstimatedSize")) registration.estimated_size = std::uint64_t{*size} * 1024;
        // An InstallDate refused by the text rules leaves install_time empty, and derive_record
        // then falls back to creation times.
        if (auto date = read_registry_text(key, "InstallDate")) registration.install_time = parse_install_date(*date);
        registration.publisher = read_registry_text(key, "Publisher");
        resolve_source(key, place, registration, services);
        // The key joins the source's scope text with the lower-cased subkey. Registrations of the
        // same subkey from both registry views of a scope therefore meet under one key when the
        // same map is passed.
        const std::string inventory_key =
            std::string(registry_scope_text(source_scope(registration.source, scope))) + ":" + registration.lower_subkey;
        InstalledApplication record = derive_record(key, place, registration, inventory_key, services);
        // A key already marked in seen by an earlier conflict gets no source and the conflict
        // classification before it is merged.
        if (!seen.empty() && seen.contains(inventory_key)) {
            record.source = NoApplicationSource{};
            record.uninstaller_classification = kRegistrationConflict;
        } else {
            record.uninstaller_classification = registration.classification;
            record.source = std::move(registration.source);
        }
        auto version = read_registry_text(key, "DisplayVersion");
        // When the key already has a record, the new record is merged into it, which may take its
        // source or turn both into a conflict.
        if (auto found = records.find(inventory_key); found != records.end()) {
            merge_record(found->second, std::move(record), inventory_key, place, seen);
        } else {
            // Version and publisher come only from the first registration stored under a key.
            // Later merges never change them.
            record.version = std::move(version);
            record.publisher = registration.publisher;
            records.emplace(inventory_key, std::move(record));
        }
    };
    // The walk hands each name it could read to visit and each failure to skipped. A false result
    // from the walk also marks the read incomplete.
    const bool walked = walk_registry_subkeys(
        [&](std::uint32_t index, std::u16string& name) { return view_key.subkey_name_at(index, name); }, visit, skipped);
    if (!walked) complete = false;
    SORRELBAY_LOG(log::Level::Info, kInventoryLogTarget, [&] {
        log::Event event("windows_uninstall_inventory_filter_summary");
        at_view(event, place).field("complete", complete).raw("excluded_counts", counts_text(excluded));
        return std::move(event).text();
    }());
    // Reaching this point means the root opened, so the first field is true no matter how many
    // single entries failed or were excluded.
    return UninstallViewRead{true, complete};
}

}  // namespace sorrelbay::platform
