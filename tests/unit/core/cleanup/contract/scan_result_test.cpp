/*
 * Checks the scan result contract: the JSON for CleanupScanResult with its rows and sources, the
 * totals derived from rows, the enum texts and the low-level field writers. Tests build rows with
 * the row helper and call apply_scan_row_totals before serializing, so the summary fields reflect
 * the rows. They then compare against dumped text whose keys are sorted by bytes.
 */
#include "core/cleanup/contract/scan_result.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace sorrelbay::core::cleanup {
namespace {

// Records a failure when serialization failed and then returns an empty string, so the caller's
// comparison also fails instead of dereferencing an empty result.
std::string dump(const JsonResult<nlohmann::json>& value) {
    EXPECT_TRUE(value);
    return value ? dump_json_value(*value) : std::string();
}

// Sets only the fields the totals logic reads; status defaults to found, so most cases count as
// applicable.
RuleScanResult row(std::string id, std::uint64_t bytes, bool selectable, RuleRisk risk,
                   RuleScanStatus status = RuleScanStatus::found) {
    RuleScanResult r;
    r.rule_id = std::move(id);
    r.bytes = bytes;
    r.selectable = selectable;
    r.risk = risk;
    r.status = status;
    return r;
}

TEST(ScanResultJson, OneRowWithSamplesInByteOrderAndNulls) {
    CleanupScanResult result;
    result.scanned_at_ms = 1700000000123;
    // Disk fields are given as name, mount point, total, available and used, matching the dump:
    // 1000, 400, 600.
    result.disk = {"Local Disk", "C:\\", 1000, 400, 600};
    RuleScanResult r = row("dev.npm-cache", 4096, true, RuleRisk::recoverable);
    r.category = RuleCategory::development;
    r.group = RuleGroup::userCache;
    r.default_selected = true;
    r.file_count = 3;
    r.available = true;
    r.running_processes = {"node.exe"};
    // The second source sets modifiedAtMs and blockReason, showing that absent optionals serialize
    // as null and present ones are written.
    r.sources = {{"C:\\Users\\a\\npm-cache", 4096, 3, std::nullopt, std::nullopt},
                 {"C:\\x", 0, 1, 1700000000000, SourceBlockReason::incompleteMeasurement}};
    // Two sources are listed but source_count is 5 with sources_truncated set: the count is
    // written as given, not derived from the list.
    r.source_count = 5;
    r.sources_truncated = true;
    r.scan_elapsed_ms = 12;
    result.rules = {r};
    result.application_icons = {{"code.exe", "C:\\code.ico"}};
    // Fills the summary from the rows: one selectable recoverable row of 4096 bytes gives
    // reclaimableBytes 4096, safeBytes 0 and applicableRuleCount 1.
    apply_scan_row_totals(result);

    EXPECT_EQ(dump(serialize_scan_result(result)),
              R"({"applicabilityElapsedMs":0,"applicableRuleCount":1,)"
              R"("applicationIcons":[{"iconPath":"C:\\code.ico","processName":"code.exe"}],)"
              R"("customScanId":null,)"
              R"("disk":{"availableBytes":400,"mountPoint":"C:\\","name":"Local Disk","totalBytes":1000,"usedBytes":600},)"
              R"("elapsedMs":0,"filteredRuleCount":0,"inventoryApplicationCount":0,"inventoryProcessCount":0,)"
              R"("missingCustomRootCount":0,"reclaimableBytes":4096,)"
              R"("rules":[{"available":true,"bytes":4096,"category":"development","defaultSelected":true,)"
              R"("fileCount":3,"group":"userCache","recommendedSelected":false,"requiresAppClose":false,)"
              R"("risk":"recoverable","ruleId":"dev.npm-cache","runningProcesses":["node.exe"],"scanElapsedMs":12,)"
              R"("selectable":true,"sourceCount":5,)"
              R"("sources":[{"blockReason":null,"bytes":4096,"fileCount":3,"modifiedAtMs":null,)"
              R"("path":"C:\\Users\\a\\npm-cache"},)"
              R"({"blockReason":"incompleteMeasurement","bytes":0,"fileCount":1,"modifiedAtMs":1700000000000,)"
              R"("path":"C:\\x"}],)"
              R"("sourcesTruncated":true,"status":"found"}],)"
              R"("safeBytes":0,"scannedAtMs":1700000000123,"schemaVersion":"1.9","warningCount":0})");
}

// With no rows, the arrays are still present but empty and every total is zero; customScanId, null
// in the previous test, is written as a number once set.
TEST(ScanResultJson, EmptyScanWritesEmptyArraysAndZeroTotals) {
    CleanupScanResult result;
    result.custom_scan_id = 7;
    apply_scan_row_totals(result);
    const auto value = serialize_scan_result(result);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["rules"], nlohmann::json::array());
    EXPECT_EQ((*value)["applicationIcons"], nlohmann::json::array());
    EXPECT_EQ((*value)["customScanId"], 7u);
    // Only the type of schemaVersion is checked here.
    EXPECT_TRUE((*value)["schemaVersion"].is_string());
    for (const char* key : {"safeBytes", "reclaimableBytes", "applicableRuleCount", "filteredRuleCount"}) {
        EXPECT_EQ((*value)[key], 0u) << key;
    }
}

TEST(ScanResultTotals, OnlySelectableRowsCountAndSafeOnlyForSafeRisk) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::vector<RuleScanResult> rows;
        ScanRowTotals expected;
    };
    // Expected totals read safe bytes, reclaimable bytes, applicable count, filtered count. An
    // unselectable row still counts as applicable but adds no bytes. A notApplicable row is
    // counted as filtered, not applicable. RuleRisk::safe rows add to both byte totals, others
    // only to reclaimable. Sums clamp: max - 1 plus 5 gives max instead of wrapping to 3.
    const Case cases[] = {
        {"not selectable adds nothing", {row("a", 1u << 30, false, RuleRisk::safe)}, {0, 0, 1, 0}},
        {"selectable recoverable counts as reclaimable only", {row("a", 10, true, RuleRisk::recoverable)},
         {0, 10, 1, 0}},
        {"selectable safe counts in both", {row("a", 10, true, RuleRisk::safe), row("b", 5, true, RuleRisk::recoverable)},
         {10, 15, 2, 0}},
        {"not applicable rows are filtered",
         {row("a", 0, false, RuleRisk::safe, RuleScanStatus::notApplicable), row("b", 1, true, RuleRisk::safe)},
         {1, 1, 1, 1}},
        {"sums saturate", {row("a", max - 1, true, RuleRisk::safe), row("b", 5, true, RuleRisk::safe)},
         {max, max, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanRowTotals t = compute_scan_row_totals(c.rows);
        EXPECT_EQ(t.safe_bytes, c.expected.safe_bytes);
        EXPECT_EQ(t.reclaimable_bytes, c.expected.reclaimable_bytes);
        EXPECT_EQ(t.applicable_rule_count, c.expected.applicable_rule_count);
        EXPECT_EQ(t.filtered_rule_count, c.expected.filtered_rule_count);
    }
}

// Each loop casts consecutive integers from 0, binding every text to its enumerator position;
// groups insert userCache after system, so group and category positions differ from there on.
TEST(ScanResultJson, EnumerationTexts) {
    const std::vector<std::string> categories = {"custom", "system", "browser", "application", "development",
                                                 "project", "xcode", "applicationOptimization", "ai", "container"};
    for (std::size_t i = 0; i < categories.size(); ++i) {
        EXPECT_EQ(dump(serialize_rule_category(static_cast<RuleCategory>(i))), "\"" + categories[i] + "\"");
    }
    const std::vector<std::string> groups = {"custom",  "system",  "userCache", "browser", "application", "development",
                                             "project", "xcode",   "applicationOptimization", "ai", "container"};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(dump(serialize_rule_group(static_cast<RuleGroup>(i))), "\"" + groups[i] + "\"");
    }
    const std::vector<std::string> statuses = {"found",      "clean",   "notApplicable",    "requiresClose",
                                               "reviewOnly", "limited", "requiresElevation"};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(dump(serialize_rule_scan_status(static_cast<RuleScanStatus>(i))), "\"" + statuses[i] + "\"");
    }
}

// Writing group twice keeps only 2; keys are ordered by byte value, so uppercase Zebra sorts
// before the lowercase keys; an empty optional bool writes null.
TEST(JsonFields, LaterKeyReplacesEarlierAndKeysSortByBytes) {
    nlohmann::json object = nlohmann::json::object();
    ASSERT_TRUE(serialize_string_field(object, "ruleId", "x"));
    ASSERT_TRUE(serialize_string_field(object, "category", "c"));
    ASSERT_TRUE(serialize_u64_field(object, "group", 1));
    ASSERT_TRUE(serialize_u64_field(object, "group", 2));
    ASSERT_TRUE(serialize_optional_bool_field(object, "Zebra", std::nullopt));
    EXPECT_EQ(dump_json_value(object), R"({"Zebra":null,"category":"c","group":2,"ruleId":"x"})");
}

TEST(JsonFields, InvalidUtf8IsReplacedWhenWritten) {
    nlohmann::json object = nlohmann::json::object();
    // The literal is split after \xFF so that b is not read as part of the hex escape.
    ASSERT_TRUE(serialize_string_field(object, "path", "a\xFF" "b"));
    // The invalid byte is written as the UTF-8 replacement character EF BF BD rather than making
    // the write or the dump fail.
    EXPECT_EQ(dump_json_value(object), "{\"path\":\"a\xEF\xBF\xBD" "b\"}");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
