#pragma once

// Operation kinds, the resources they take and how. The vocabulary is shared with the desktop
// edition through the lock file names, so it holds kinds this command never starts.

#include <cstdint>
#include <string_view>
#include <vector>

namespace sorrelbay::core {

enum class OperationKind : std::uint8_t {
    cleanup_scan = 0,
    analysis = 1,
    large_files = 2,
    duplicate_files = 3,
    application_scan = 4,
    application_leftover_scan = 5,
    application_preparation = 6,
    applications = 7,
    application_leftover_cleanup = 8,
    application_close = 9,
    cleanup = 10,
    permanent_delete = 11,
    startup_scan = 12,
    startup_change = 13,
    system_settings_scan = 14,
    system_settings_change = 15,
    system_maintenance_scan = 16,
    system_maintenance_execution = 17,
    privacy_scan = 18,
    privacy_execution = 19,
};

inline constexpr std::size_t kOperationKindCount = 20;

enum class OperationResource : std::uint8_t {
    application_inventory = 0,
    application_lifecycle = 1,
    filesystem_mutation = 2,
    startup_configuration = 3,
    system_maintenance_session = 4,
    system_settings_configuration = 5,
    privacy_data = 6,
};

inline constexpr std::size_t kOperationResourceCount = 7;

enum class AccessMode : std::uint8_t { Shared = 0, Exclusive = 1 };

struct ResourceRequirement {
    AccessMode mode;
    OperationResource resource;

    friend bool operator==(const ResourceRequirement&, const ResourceRequirement&) = default;
};

struct OperationRequirements {
    std::vector<ResourceRequirement> requirements;  // in stored order
    bool unrestricted = false;                      // no requirements at all
};

std::string_view operation_kind_name(OperationKind kind) noexcept;
std::string_view operation_resource_name(OperationResource resource) noexcept;

// Built fresh for each admission.
OperationRequirements operation_requirements(OperationKind kind);

// Two requirements on one resource conflict unless both are shared.
bool requirements_conflict(const ResourceRequirement& a, const ResourceRequirement& b) noexcept;

}  // namespace sorrelbay::core
