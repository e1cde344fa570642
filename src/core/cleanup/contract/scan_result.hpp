/*
 * Declares the records one scan produces and the functions that total and serialise them. A
 * CleanupScanResult holds one RuleScanResult row per rule, each row carrying its SourceSample
 * entries, alongside a single DiskSummary and the ApplicationIcon list. Four of its totals are
 * derived from the rows by compute_scan_row_totals, which apply_scan_row_totals writes back into
 * the result. The serialize_* functions give each record, enum and list its JSON value. Each has a
 * JsonResult form returning a new value and a JsonFieldResult form writing into an existing object
 * under a given key.
 */
#pragma once

// The records of a scan: one row per rule, the disk summary, the icons of running applications
// and the totals, with their JSON value forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/cleanup/requests/json_fields.hpp"

namespace sorrelbay::core::cleanup {

// Copied into every CleanupScanResult by the default initialiser of schema_version, so a result
// built without setting it carries this value.
inline constexpr std::string_view kScanResultSchemaVersion = "1.9";

// Ten values; custom is first and is the default category of a RuleScanResult.
enum class RuleCategory : std::uint8_t {
    custom,
    system,
    browser,
    application,
    development,
    project,
    xcode,
    applicationOptimization,
    ai,
    container,
};

// Distinct from RuleCategory: eleven values, userCache third.
enum class RuleGroup : std::uint8_t {
    custom,
    system,
    userCache,
    browser,
    application,
    development,
    project,
    xcode,
    applicationOptimization,
    ai,
    container,
};

// Only rows of risk safe count toward ScanRowTotals::safe_bytes; both values count toward
// reclaimable_bytes when the row is selectable.
enum class RuleRisk : std::uint8_t { safe, recoverable };

// A row's status defaults to clean; rows with notApplicable are the ones counted in
// filtered_rule_count.
enum class RuleScanStatus : std::uint8_t {
    found,
    clean,
    notApplicable,
    requiresClose,
    reviewOnly,
    limited,
    requiresElevation,
};

// Held optionally by SourceSample, so a sample may carry no reason at all.
enum class SourceBlockReason : std::uint8_t { requiresClose, incompleteMeasurement };

// Each maps one enumerator to its text form and cannot throw.
std::string_view rule_category_name(RuleCategory value) noexcept;
std::string_view rule_group_name(RuleGroup value) noexcept;
std::string_view rule_risk_name(RuleRisk value) noexcept;
std::string_view rule_scan_status_name(RuleScanStatus value) noexcept;
std::string_view source_block_reason_name(SourceBlockReason value) noexcept;

// One measured path of a rule, with its own byte and file counts.
struct SourceSample {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::optional<std::uint64_t> modified_at_ms;
    std::optional<SourceBlockReason> block_reason;
};

struct ApplicationIcon {
    std::string process_name;
    std::string icon_path;
};

struct DiskSummary {
    std::string name;
    std::string mount_point;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
    std::uint64_t used_bytes = 0;
};

// A row shows at most this many sources.
inline constexpr std::size_t kSourceSampleLimit = 256;

// One rule's row. The sources list is bounded by kSourceSampleLimit, and source_count and
// sources_truncated sit beside it.
struct RuleScanResult {
    std::string rule_id;
    RuleCategory category = RuleCategory::custom;
    RuleGroup group = RuleGroup::custom;
    RuleRisk risk = RuleRisk::safe;
    bool default_selected = false;
    bool recommended_selected = false;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    bool available = false;
    bool selectable = false;
    RuleScanStatus status = RuleScanStatus::clean;
    std::vector<std::string> running_processes;
    bool requires_app_close = false;
    std::vector<SourceSample> sources;
    std::uint64_t source_count = 0;
    bool sources_truncated = false;
    std::uint64_t scan_elapsed_ms = 0;
};

// The whole scan. safe_bytes, reclaimable_bytes, applicable_rule_count and filtered_rule_count are
// the fields apply_scan_row_totals overwrites from rules.
struct CleanupScanResult {
    std::string schema_version{kScanResultSchemaVersion};
    // Optional, so a scan may carry no custom scan identifier.
    std::optional<std::uint64_t> custom_scan_id;
    std::uint64_t missing_custom_root_count = 0;
    std::uint64_t scanned_at_ms = 0;
    DiskSummary disk;
    std::vector<RuleScanResult> rules;
    std::vector<ApplicationIcon> application_icons;
    std::uint64_t warning_count = 0;
    // Derived from rules; set through apply_scan_row_totals rather than by hand, so it stays
    // consistent with the rows.
    std::uint64_t safe_bytes = 0;
    std::uint64_t reclaimable_bytes = 0;
    std::uint64_t applicability_elapsed_ms = 0;
    std::uint64_t applicable_rule_count = 0;
    std::uint64_t filtered_rule_count = 0;
    std::uint64_t inventory_application_count = 0;
    std::uint64_t inventory_process_count = 0;
    std::uint64_t elapsed_ms = 0;
};

// The totals a scan derives from its rows; byte sums saturate.
struct ScanRowTotals {
    // Example: a selectable row of risk safe with 10 bytes and a selectable recoverable row with 5
    // bytes give safe_bytes 10 and reclaimable_bytes 15.
    std::uint64_t safe_bytes = 0;         // selectable rows of risk safe
    std::uint64_t reclaimable_bytes = 0;  // selectable rows
    std::uint64_t applicable_rule_count = 0;
    std::uint64_t filtered_rule_count = 0;  // rows whose status is notApplicable
};

// Walks the rows once and cannot throw. Because sums saturate, a total that would pass the uint64
// range stays at its maximum instead of wrapping.
ScanRowTotals compute_scan_row_totals(const std::vector<RuleScanResult>& rows) noexcept;

// Sets the four derived totals of the result from its rows.
void apply_scan_row_totals(CleanupScanResult& result) noexcept;

// ---- JSON value forms ----

JsonResult<nlohmann::json> serialize_scan_result(const CleanupScanResult& result);
// Serialises one row, including its enums and its source list, through the helpers declared below.
JsonResult<nlohmann::json> serialize_rule_scan_result(const RuleScanResult& row);
JsonResult<nlohmann::json> serialize_source_sample(const SourceSample& sample);
JsonResult<nlohmann::json> serialize_application_icon(const ApplicationIcon& icon);
JsonResult<nlohmann::json> serialize_disk_summary(const DiskSummary& disk);
JsonResult<nlohmann::json> serialize_rule_category(RuleCategory value);
JsonResult<nlohmann::json> serialize_rule_group(RuleGroup value);
JsonResult<nlohmann::json> serialize_rule_scan_status(RuleScanStatus value);

// List forms turn each element with its single-value serialiser into a JSON array.
JsonResult<nlohmann::json> serialize_rule_scan_result_list(const std::vector<RuleScanResult>& rows);
JsonResult<nlohmann::json> serialize_application_icon_list(const std::vector<ApplicationIcon>& icons);
JsonResult<nlohmann::json> serialize_source_sample_list(const std::vector<SourceSample>& samples);

// The _field forms write the value into object under key and report through JsonFieldResult, for
// building a record field by field.
JsonFieldResult serialize_rule_risk_field(nlohmann::json& object, std::string_view key, RuleRisk value);
JsonFieldResult serialize_optional_block_reason_field(nlohmann::json& object, std::string_view key,
                                                      std::optional<SourceBlockReason> value);
JsonFieldResult serialize_rule_category_field(nlohmann::json& object, std::string_view key, RuleCategory value);
JsonFieldResult serialize_rule_group_field(nlohmann::json& object, std::string_view key, RuleGroup value);
JsonFieldResult serialize_rule_scan_status_field(nlohmann::json& object, std::string_view key, RuleScanStatus value);
JsonFieldResult serialize_disk_summary_field(nlohmann::json& object, std::string_view key, const DiskSummary& disk);
JsonFieldResult serialize_rule_scan_result_list_field(nlohmann::json& object, std::string_view key,
                                                      const std::vector<RuleScanResult>& rows);
JsonFieldResult serialize_application_icon_list_field(nlohmann::json& object, std::string_view key,
                                                      const std::vector<ApplicationIcon>& icons);
JsonFieldResult serialize_source_sample_list_field(nlohmann::json& object, std::string_view key,
                                                   const std::vector<SourceSample>& samples);

}  // namespace sorrelbay::core::cleanup
