/*
 * Checks the table of operation kinds against each kind's name, its resource requirements and the
 * conflicts those requirements produce. Each kind is listed in enum order with its expected name
 * and a rendered requirement string, so a reordered, renamed or re-moded entry shows up as a
 * mismatch for that row. Resource names are checked by their enum index. kinds_conflict decides
 * whether two kinds clash by pairing every requirement of one kind with every requirement of the
 * other through requirements_conflict.
 */
#include "core/shared/operation_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorrelbay::core {
namespace {

using K = OperationKind;
using R = OperationResource;

// Renders requirements in their stored order as a comma-separated list of "S name" or "X name", so
// an empty list yields an empty string; application_preparation, for example, renders as "S
// application_inventory, S application_lifecycle".
std::string describe(const OperationRequirements& r) {
    std::string out;
    for (const ResourceRequirement& req : r.requirements) {
        if (!out.empty()) out += ", ";
        out += req.mode == AccessMode::Shared ? "S " : "X ";
        out += operation_resource_name(req.resource);
    }
    return out;
}

TEST(OperationKind, EveryKindHasItsNameAndRequirementsInOrder) {
    struct Row {
        K kind;
        const char* name;
        const char* requirements;
    };
    // The rows must stay in enum order, because the loop compares each row's position with the
    // kind's numeric value.
    const Row rows[] = {
        {K::cleanup_scan, "cleanup_scan", ""},
        {K::analysis, "analysis", ""},
        {K::large_files, "large_files", ""},
        {K::duplicate_files, "duplicate_files", ""},
        {K::application_scan, "application_scan", "S application_inventory"},
        {K::application_leftover_scan, "application_leftover_scan", "S application_inventory"},
        {K::application_preparation, "application_preparation", "S application_inventory, S application_lifecycle"},
        {K::applications, "applications",
         "X application_inventory, X application_lifecycle, X filesystem_mutation"},
        {K::application_leftover_cleanup, "application_leftover_cleanup", "X filesystem_mutation"},
        {K::application_close, "application_close", "X application_lifecycle"},
        {K::cleanup, "cleanup", "X filesystem_mutation"},
        {K::permanent_delete, "permanent_delete", "X filesystem_mutation"},
        {K::startup_scan, "startup_scan", "S startup_configuration"},
        {K::startup_change, "startup_change", "X startup_configuration"},
        {K::system_settings_scan, "system_settings_scan", "S system_settings_configuration"},
        {K::system_settings_change, "system_settings_change", "X system_settings_configuration"},
        {K::system_maintenance_scan, "system_maintenance_scan", "S system_maintenance_session"},
        {K::system_maintenance_execution, "system_maintenance_execution",
         "X filesystem_mutation, X system_maintenance_session"},
        {K::privacy_scan, "privacy_scan", "X privacy_data"},
        {K::privacy_execution, "privacy_execution", "X privacy_data, X filesystem_mutation"},
    };
    // A kind added to the enum without a matching row fails here before any row is checked.
    ASSERT_EQ(std::size(rows), kOperationKindCount);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // Row i must hold the kind whose value is i, which ties this table's order to the enum's.
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
        EXPECT_EQ(operation_kind_name(row.kind), row.name);
        const OperationRequirements req = operation_requirements(row.kind);
        EXPECT_EQ(describe(req), row.requirements);
        // A kind is unrestricted exactly when its requirement list is empty; in this table only
        // the first four rows have an empty list.
        EXPECT_EQ(req.unrestricted, std::string(row.requirements).empty());
    }
}

TEST(OperationKind, ResourceNames) {
    const std::vector<std::string> names = {"application_inventory",      "application_lifecycle",
                                            "filesystem_mutation",        "startup_configuration",
                                            "system_maintenance_session", "system_settings_configuration",
                                            "privacy_data"};
    // Each resource is made by casting its index, so this list must follow the order of
    // OperationResource.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(operation_resource_name(static_cast<R>(i)), names[i]);
    }
}

// Two kinds conflict as soon as any pair of their requirements conflicts, and the loops return on
// the first such pair. A kind with no requirements conflicts with nothing.
bool kinds_conflict(K a, K b) {
    for (const auto& x : operation_requirements(a).requirements)
        for (const auto& y : operation_requirements(b).requirements)
            if (requirements_conflict(x, y)) return true;
    return false;
}

// Shared use of the same resource coexists, while exclusive use clashes with any other use.
// privacy_scan takes privacy_data exclusively, so even two privacy scans conflict with each other.
TEST(OperationKind, ConflictsFollowSharedAndExclusiveUse) {
    // cleanup_scan has no requirements, so it coexists with cleanup, which takes
    // filesystem_mutation exclusively.
    EXPECT_FALSE(kinds_conflict(K::cleanup_scan, K::cleanup));
    EXPECT_TRUE(kinds_conflict(K::cleanup, K::permanent_delete));
    EXPECT_FALSE(kinds_conflict(K::application_scan, K::application_leftover_scan));
    EXPECT_TRUE(kinds_conflict(K::application_scan, K::applications));
    EXPECT_TRUE(kinds_conflict(K::privacy_scan, K::privacy_scan));
    EXPECT_TRUE(kinds_conflict(K::privacy_scan, K::privacy_execution));
}

}  // namespace
}  // namespace sorrelbay::core
