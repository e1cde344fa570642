/*
 * Checks that project_artifact_rule_descriptors builds one placeholder scan row per rule id, in
 * input order, with identical fixed contents apart from ruleId, and no rows for an empty list.
 */
#include "core/cleanup/contract/placeholder_rows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorrelbay::core::cleanup {
namespace {

TEST(ProjectArtifactRuleDescriptors, RowsDifferOnlyInTheRuleId) {
    const auto rows = project_artifact_rule_descriptors({"project.a", "project.b", "project.c"});
    ASSERT_EQ(rows.size(), 3u);
    auto first = serialize_rule_scan_result(rows[0]);
    ASSERT_TRUE(first);
    // Placeholder rows are unselectable and limited, with every size and count at zero, so the
    // first row's full dump fixes those defaults.
    EXPECT_EQ(dump_json_value(*first),
              R"({"available":true,"bytes":0,"category":"project","defaultSelected":false,"fileCount":0,)"
              R"("group":"project","recommendedSelected":false,"requiresAppClose":false,"risk":"recoverable",)"
              R"("ruleId":"project.a","runningProcesses":[],"scanElapsedMs":0,"selectable":false,"sourceCount":0,)"
              R"("sources":[],"sourcesTruncated":false,"status":"limited"})");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        auto value = serialize_rule_scan_result(rows[i]);
        ASSERT_TRUE(value);
        (*value)["ruleId"] = "project.a";
        EXPECT_EQ(*value, *first);
    }
    EXPECT_TRUE(project_artifact_rule_descriptors({}).empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
