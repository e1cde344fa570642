/*
 * Names the scan-row enumerations for output, sums the byte and rule totals of a scan, and writes
 * rows and whole scan results as JSON values. Names are looked up in fixed tables indexed by the
 * enumerator's numeric value, so each table's order must follow its enumeration's. Record
 * serializers write keys in a fixed order and return the first field error; list serializers hand
 * each element to serialize_json_list; the field wrappers insert a value under a key through
 * insert_json_member.
 */
#include "core/cleanup/contract/scan_result.hpp"

#include <array>

#include "core/cleanup/requests/json_list.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Converts the enumerator to its underlying number and uses it as an index. A value outside the
// table gives an empty name instead of reading past the array. Example: with the seven status
// names, index 7 gives an empty string.
template <std::size_t N, typename E>
std::string_view name_in(const std::array<std::string_view, N>& names, E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view();
}

// Entry i names the RuleCategory whose value is i, so reordering either the enumeration or this
// table changes what every category is written as.
constexpr std::array<std::string_view, 10> kCategoryNames = {
    "custom", "system", "browser", "application", "development", "project", "xcode", "applicationOptimization", "ai",
    "container",
};
// Eleven group names against ten category names: userCache sits at index 2 here only, so the same
// word can have different indexes in the two tables. For example, "project" is category 5 but
// group 6.
constexpr std::array<std::string_view, 11> kGroupNames = {
    "custom",  "system", "userCache", "browser", "application", "development", "project",
    "xcode",   "applicationOptimization", "ai", "container",
};
// Indexed by the RuleScanStatus value. limited, the status every placeholder row carries, is index
// 5, and notApplicable, which compute_scan_row_totals counts as filtered, is index 2.
constexpr std::array<std::string_view, 7> kStatusNames = {
    "found", "clean", "notApplicable", "requiresClose", "reviewOnly", "limited", "requiresElevation",
};
// Only two block reasons are named; any other value is written as an empty string.
constexpr std::array<std::string_view, 2> kBlockReasonNames = {"requiresClose", "incompleteMeasurement"};

}  // namespace

std::string_view rule_category_name(RuleCategory value) noexcept { return name_in(kCategoryNames, value); }
std::string_view rule_group_name(RuleGroup value) noexcept { return name_in(kGroupNames, value); }
// Only two risks exist for a row; anything but safe reads as recoverable.
std::string_view rule_risk_name(RuleRisk value) noexcept { return value == RuleRisk::safe ? "safe" : "recoverable"; }
std::string_view rule_scan_status_name(RuleScanStatus value) noexcept { return name_in(kStatusNames, value); }
std::string_view source_block_reason_name(SourceBlockReason value) noexcept {
    return name_in(kBlockReasonNames, value);
}

// Only selectable rows add bytes, so placeholder rows contribute nothing. Safe bytes are the
// safe-risk share of the reclaimable bytes and can never exceed them. Both sums go through
// util::saturating_accumulate.
ScanRowTotals compute_scan_row_totals(const std::vector<RuleScanResult>& rows) noexcept {
    ScanRowTotals totals;
    for (const RuleScanResult& row : rows) {
        if (row.selectable) {
            util::saturating_accumulate(totals.reclaimable_bytes, row.bytes);
            if (row.risk == RuleRisk::safe) util::saturating_accumulate(totals.safe_bytes, row.bytes);
        }
        // Counted whether or not the row is selectable, so a non-selectable notApplicable row
        // still counts as filtered.
        if (row.status == RuleScanStatus::notApplicable) ++totals.filtered_rule_count;
    }
    // Cannot underflow, because each row adds at most one to the filtered count. Example: 7 rows
    // with 2 notApplicable give filtered 2 and applicable 5; an empty list gives 0 and 0.
    totals.applicable_rule_count = rows.size() - totals.filtered_rule_count;
    return totals;
}

// Overwrites the four totals from result.rules. It should run after the rule list is final, since
// the serializer writes the stored totals and does not recompute them.
void apply_scan_row_totals(CleanupScanResult& result) noexcept {
    const ScanRowTotals totals = compute_scan_row_totals(result.rules);
    result.safe_bytes = totals.safe_bytes;
    result.reclaimable_bytes = totals.reclaimable_bytes;
    result.applicable_rule_count = totals.applicable_rule_count;
    result.filtered_rule_count = totals.filtered_rule_count;
}

// ---- enumerations ----

JsonResult<nlohmann::json> serialize_rule_category(RuleCategory value) {
    return nlohmann::json(std::string(rule_category_name(value)));
}
JsonResult<nlohmann::json> serialize_rule_group(RuleGroup value) {
    return nlohmann::json(std::string(rule_group_name(value)));
}
JsonResult<nlohmann::json> serialize_rule_scan_status(RuleScanStatus value) {
    return nlohmann::json(std::string(rule_scan_status_name(value)));
}

// Written as a plain string field because rule_risk_name always yields "safe" or "recoverable",
// with no empty name for an out-of-range value.
JsonFieldResult serialize_rule_risk_field(nlohmann::json& object, std::string_view key, RuleRisk value) {
    return serialize_string_field(object, key, rule_risk_name(value));
}

JsonFieldResult serialize_optional_block_reason_field(nlohmann::json& object, std::string_view key,
                                                      std::optional<SourceBlockReason> value) {
    // An absent block reason is written as JSON null, so every serialized sample carries a
    // blockReason key.
    return insert_json_member(object, key,
                              value ? nlohmann::json(std::string(source_block_reason_name(*value)))
                                    : nlohmann::json(nullptr));
}

JsonFieldResult serialize_rule_category_field(nlohmann::json& object, std::string_view key, RuleCategory value) {
    return insert_json_member(object, key, serialize_rule_category(value));
}
JsonFieldResult serialize_rule_group_field(nlohmann::json& object, std::string_view key, RuleGroup value) {
    return insert_json_member(object, key, serialize_rule_group(value));
}
JsonFieldResult serialize_rule_scan_status_field(nlohmann::json& object, std::string_view key, RuleScanStatus value) {
    return insert_json_member(object, key, serialize_rule_scan_status(value));
}

// ---- records ----

JsonResult<nlohmann::json> serialize_source_sample(const SourceSample& sample) {
    // A sample has five keys in fixed order: path, bytes, fileCount, modifiedAtMs and blockReason.
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_string_field(object, "path", sample.path))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "bytes", sample.bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "fileCount", sample.file_count))) return Unexpected(r.error());
    if (!(r = serialize_optional_u64_field(object, "modifiedAtMs", sample.modified_at_ms))) return Unexpected(r.error());
    if (!(r = serialize_optional_block_reason_field(object, "blockReason", sample.block_reason))) {
        return Unexpected(r.error());
    }
    return object;
}

// An icon has two string keys, processName and iconPath.
JsonResult<nlohmann::json> serialize_application_icon(const ApplicationIcon& icon) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_string_field(object, "processName", icon.process_name))) return Unexpected(r.error());
    if (!(r = serialize_string_field(object, "iconPath", icon.icon_path))) return Unexpected(r.error());
    return object;
}

// The disk summary writes total, available and used bytes exactly as stored; nothing here checks
// that they add up.
JsonResult<nlohmann::json> serialize_disk_summary(const DiskSummary& disk) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_string_field(object, "name", disk.name))) return Unexpected(r.error());
    if (!(r = serialize_string_field(object, "mountPoint", disk.mount_point))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "totalBytes", disk.total_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "availableBytes", disk.available_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "usedBytes", disk.used_bytes))) return Unexpected(r.error());
    return object;
}

// A row has seventeen keys in this fixed order. Its enumerations are written by name, so an
// out-of-range category, group or status comes out as an empty string.
JsonResult<nlohmann::json> serialize_rule_scan_result(const RuleScanResult& row) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_string_field(object, "ruleId", row.rule_id))) return Unexpected(r.error());
    if (!(r = serialize_rule_category_field(object, "category", row.category))) return Unexpected(r.error());
    if (!(r = serialize_rule_group_field(object, "group", row.group))) return Unexpected(r.error());
    if (!(r = serialize_rule_risk_field(object, "risk", row.risk))) return Unexpected(r.error());
    if (!(r = serialize_bool_field(object, "defaultSelected", row.default_selected))) return Unexpected(r.error());
    if (!(r = serialize_bool_field(object, "recommendedSelected", row.recommended_selected))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "bytes", row.bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "fileCount", row.file_count))) return Unexpected(r.error());
    if (!(r = serialize_bool_field(object, "available", row.available))) return Unexpected(r.error());
    if (!(r = serialize_bool_field(object, "selectable", row.selectable))) return Unexpected(r.error());
    if (!(r = serialize_rule_scan_status_field(object, "status", row.status))) return Unexpected(r.error());
    if (!(r = serialize_string_list_field(object, "runningProcesses", row.running_processes))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_bool_field(object, "requiresAppClose", row.requires_app_close))) return Unexpected(r.error());
    // The sample list and sourceCount are written separately, each from its own field.
    if (!(r = serialize_source_sample_list_field(object, "sources", row.sources))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "sourceCount", row.source_count))) return Unexpected(r.error());
    if (!(r = serialize_bool_field(object, "sourcesTruncated", row.sources_truncated))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "scanElapsedMs", row.scan_elapsed_ms))) return Unexpected(r.error());
    return object;
}

// Writes the top-level scan result. The safe, reclaimable, applicable and filtered values are
// taken as stored, so they match the rules only if apply_scan_row_totals ran after the rules were
// filled.
JsonResult<nlohmann::json> serialize_scan_result(const CleanupScanResult& result) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_string_field(object, "schemaVersion", result.schema_version))) return Unexpected(r.error());
    if (!(r = serialize_optional_u64_field(object, "customScanId", result.custom_scan_id))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "missingCustomRootCount", result.missing_custom_root_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "scannedAtMs", result.scanned_at_ms))) return Unexpected(r.error());
    // The disk summary is nested as an object through serialize_disk_summary_field.
    if (!(r = serialize_disk_summary_field(object, "disk", result.disk))) return Unexpected(r.error());
    // Every row is written through serialize_rule_scan_result_list_field, in the order of
    // result.rules.
    if (!(r = serialize_rule_scan_result_list_field(object, "rules", result.rules))) return Unexpected(r.error());
    if (!(r = serialize_application_icon_list_field(object, "applicationIcons", result.application_icons))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "warningCount", result.warning_count))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "safeBytes", result.safe_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "reclaimableBytes", result.reclaimable_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "applicabilityElapsedMs", result.applicability_elapsed_ms))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "applicableRuleCount", result.applicable_rule_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "filteredRuleCount", result.filtered_rule_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "inventoryApplicationCount", result.inventory_application_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "inventoryProcessCount", result.inventory_process_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "elapsedMs", result.elapsed_ms))) return Unexpected(r.error());
    return object;
}

// ---- lists and nested records ----

JsonResult<nlohmann::json> serialize_rule_scan_result_list(const std::vector<RuleScanResult>& rows) {
    // Hands each row to serialize_rule_scan_result through serialize_json_list, in vector order.
    return serialize_json_list(rows, serialize_rule_scan_result);
}
JsonResult<nlohmann::json> serialize_application_icon_list(const std::vector<ApplicationIcon>& icons) {
    return serialize_json_list(icons, serialize_application_icon);
}
JsonResult<nlohmann::json> serialize_source_sample_list(const std::vector<SourceSample>& samples) {
    return serialize_json_list(samples, serialize_source_sample);
}

// These wrappers serialize the nested value and pass the result to insert_json_member under the
// given key.
JsonFieldResult serialize_disk_summary_field(nlohmann::json& object, std::string_view key, const DiskSummary& disk) {
    return insert_json_member(object, key, serialize_disk_summary(disk));
}
JsonFieldResult serialize_rule_scan_result_list_field(nlohmann::json& object, std::string_view key,
                                                      const std::vector<RuleScanResult>& rows) {
    return insert_json_member(object, key, serialize_rule_scan_result_list(rows));
}
JsonFieldResult serialize_application_icon_list_field(nlohmann::json& object, std::string_view key,
                                                      const std::vector<ApplicationIcon>& icons) {
    return insert_json_member(object, key, serialize_application_icon_list(icons));
}
JsonFieldResult serialize_source_sample_list_field(nlohmann::json& object, std::string_view key,
                                                   const std::vector<SourceSample>& samples) {
    return insert_json_member(object, key, serialize_source_sample_list(samples));
}

}  // namespace sorrelbay::core::cleanup
