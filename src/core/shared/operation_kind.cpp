/*
 * Names each operation kind and resource through tables indexed by enumerator value, and gives
 * each kind the resources it needs with shared or exclusive access. The coordinator compares those
 * requirements pairwise with requirements_conflict to decide queueing, and the lock-file layer
 * turns the names into file names.
 */
#include "core/shared/operation_kind.hpp"

#include <array>

namespace sorrelbay::core {

namespace {

// Entry i names the enumerator with value i, so an entry out of order would mislabel both logs and
// lock files.
constexpr std::array<std::string_view, kOperationKindCount> kKindNames = {
    "cleanup_scan",
    "analysis",
    "large_files",
    "duplicate_files",
    "application_scan",
    "application_leftover_scan",
    "application_preparation",
    "applications",
    "application_leftover_cleanup",
    "application_close",
    "cleanup",
    "permanent_delete",
    "startup_scan",
    "startup_change",
    "system_settings_scan",
    "system_settings_change",
    "system_maintenance_scan",
    "system_maintenance_execution",
    "privacy_scan",
    "privacy_execution",
};

constexpr std::array<std::string_view, kOperationResourceCount> kResourceNames = {
    "application_inventory",
    "application_lifecycle",
    "filesystem_mutation",
    "startup_configuration",
    "system_maintenance_session",
    "system_settings_configuration",
    "privacy_data",
};

}  // namespace

std::string_view operation_kind_name(OperationKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    // A value past the table gives an empty view instead of reading out of range.
    return index < kKindNames.size() ? kKindNames[index] : std::string_view();
}

std::string_view operation_resource_name(OperationResource resource) noexcept {
    const auto index = static_cast<std::size_t>(resource);
    return index < kResourceNames.size() ? kResourceNames[index] : std::string_view();
}

OperationRequirements operation_requirements(OperationKind kind) {
    using K = OperationKind;
    using R = OperationResource;
    constexpr AccessMode S = AccessMode::Shared;
    constexpr AccessMode X = AccessMode::Exclusive;
    OperationRequirements out;
    auto& req = out.requirements;
    // application_scan and application_preparation share application_inventory and can run
    // together, while applications needs it exclusively and waits for both. cleanup and
    // permanent_delete both want filesystem_mutation exclusively, so each queues behind the other.
    switch (kind) {
        case K::cleanup_scan:
        case K::analysis:
        case K::large_files:
        // These four take no resources and so come out unrestricted.
        case K::duplicate_files: break;
        case K::application_scan:
        case K::application_leftover_scan: req = {{S, R::application_inventory}}; break;
        case K::application_preparation: req = {{S, R::application_inventory}, {S, R::application_lifecycle}}; break;
        case K::applications:
            req = {{X, R::application_inventory}, {X, R::application_lifecycle}, {X, R::filesystem_mutation}};
            break;
        case K::application_leftover_cleanup:
        case K::cleanup:
        case K::permanent_delete: req = {{X, R::filesystem_mutation}}; break;
        case K::application_close: req = {{X, R::application_lifecycle}}; break;
        case K::startup_scan: req = {{S, R::startup_configuration}}; break;
        case K::startup_change: req = {{X, R::startup_configuration}}; break;
        case K::system_settings_scan: req = {{S, R::system_settings_configuration}}; break;
        case K::system_settings_change: req = {{X, R::system_settings_configuration}}; break;
        case K::system_maintenance_scan: req = {{S, R::system_maintenance_session}}; break;
        case K::system_maintenance_execution:
            req = {{X, R::filesystem_mutation}, {X, R::system_maintenance_session}};
            break;
        // The scan takes privacy_data exclusively, so a privacy scan and a privacy execution never
        // run at once.
        case K::privacy_scan: req = {{X, R::privacy_data}}; break;
        case K::privacy_execution: req = {{X, R::privacy_data}, {X, R::filesystem_mutation}}; break;
    }
    // Derived from the list itself, so a kind is unrestricted exactly when it has no requirements.
    out.unrestricted = req.empty();
    return out;
}

bool requirements_conflict(const ResourceRequirement& a, const ResourceRequirement& b) noexcept {
    // Different resources never conflict. On one resource, Shared with Shared passes and any
    // Exclusive side conflicts.
    return a.resource == b.resource && (a.mode == AccessMode::Exclusive || b.mode == AccessMode::Exclusive);
}

}  // namespace sorrelbay::core
