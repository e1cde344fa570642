/*
 * Declares the name tables, readers, decoders and matchers defined in history_enum_tables.cpp, so
 * record types can decode their enumerations without seeing the row arrays. Tables are exposed as
 * extern constants, so more readers can be written against the same rows. Each function takes
 * either a JsonReader or a name as text or bytes and returns a JsonResult holding a uint8_t index.
 */
#pragma once

// Name tables of the enumerations stored in history records, in index order (index 0 first), and
// their string-form and keyed (one-key object) readers. The readers return the table index; the
// record types cast it to their enumeration. An alias is listed just before the name it stands for.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/util/json/json_enum.hpp"

namespace sorrelbay::util::json {

// Each table is defined once in the .cpp from its row array. Two pairs have identical rows (the
// two action status tables, and the startup and optimization status tables) yet remain separate
// objects.
extern const JsonEnumTable kOperationCategoryNames;
extern const JsonEnumTable kOperationOutcomeNames;
extern const JsonEnumTable kApplicationLeftoverActionStatusNames;
extern const JsonEnumTable kApplicationUninstallActionStatusNames;
// Maps five names to four indexes; the two deletion failure names both give 3.
extern const JsonEnumTable kApplicationLeftoverActionReasonNames;
extern const JsonEnumTable kApplicationPlatformNames;
extern const JsonEnumTable kApplicationInstallerKindNames;
extern const JsonEnumTable kApplicationUninstallComponentKindNames;
// Sixteen names over fifteen indexes, 0 to 14, because the two deletion failure names share 9.
extern const JsonEnumTable kApplicationUninstallActionReasonNames;
extern const JsonEnumTable kFileCleanupItemStatusNames;
extern const JsonEnumTable kStartupItemStateNames;
extern const JsonEnumTable kStartupItemStatusNames;
extern const JsonEnumTable kSystemOptimizationItemStatusNames;
extern const JsonEnumTable kSystemOptimizationFailureReasonNames;
extern const JsonEnumTable kPrivacyCleanupItemStatusNames;
extern const JsonEnumTable kPrivacyCleanupTimeRangeNames;
// Thirty-seven names, indexes 0 to 36.
extern const JsonEnumTable kPrivacyCleanupItemKindNames;
extern const JsonEnumTable kCleanupActionKindNames;
extern const JsonEnumTable kCleanupActionStatusNames;
extern const JsonEnumTable kCleanupReasonCodeNames;

// Each pair below reads one table: the string variant through read_json_enum_string_variant and
// the keyed variant through read_json_enum_keyed_variant.
JsonResult<std::uint8_t> read_operation_category_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_operation_category_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_operation_outcome_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_operation_outcome_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_leftover_action_status_string_variant(JsonReader& reader);
// Despite its different name, this is the keyed counterpart of the leftover status reader above,
// and it reads the leftover action status table.
JsonResult<std::uint8_t> read_history_action_status_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_uninstall_action_status_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_leftover_action_reason_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_leftover_action_reason_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_application_platform_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_application_platform_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_installer_kind_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_installer_kind_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_uninstall_component_kind_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_uninstall_component_kind_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_uninstall_action_reason_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_uninstall_action_reason_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_file_cleanup_item_status_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_file_cleanup_item_status_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_startup_item_state_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_startup_item_state_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_startup_item_status_string_variant(JsonReader& reader);
// This is the keyed counterpart of the startup status reader above, and it reads the startup item
// status table.
JsonResult<std::uint8_t> read_history_change_status_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_optimization_item_status_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_optimization_failure_reason_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_optimization_failure_reason_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_privacy_item_status_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_privacy_item_status_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_privacy_time_range_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_privacy_time_range_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_privacy_item_kind_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_privacy_item_kind_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_cleanup_action_kind_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_cleanup_action_kind_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_cleanup_action_status_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_cleanup_action_status_keyed_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_cleanup_reason_code_string_variant(JsonReader& reader);
JsonResult<std::uint8_t> read_cleanup_reason_code_keyed_variant(JsonReader& reader);

// The type element of the details array form: a string only.
JsonResult<std::uint8_t> decode_operation_category_identifier_json(JsonReader& reader);

// Matchers that callers name (text and byte-string forms); errors have no position.
JsonResult<std::uint8_t> match_operation_category_name(std::string_view text);
// Matches against the leftover action status table. Its rows equal those of the uninstall status
// table, so "cancelled" gives 2 for either.
JsonResult<std::uint8_t> match_history_action_status_name(std::string_view text);
JsonResult<std::uint8_t> match_leftover_action_reason_name(std::string_view text);
JsonResult<std::uint8_t> match_installer_kind_name(std::string_view text);
JsonResult<std::uint8_t> match_uninstall_component_kind_name(std::string_view text);
JsonResult<std::uint8_t> match_uninstall_action_reason_name(std::string_view text);
JsonResult<std::uint8_t> match_startup_item_state_name(std::string_view text);
JsonResult<std::uint8_t> match_privacy_item_status_name(std::string_view text);
JsonResult<std::uint8_t> match_optimization_failure_reason_name(std::string_view text);
// Takes the name as raw bytes and matches it with match_json_enum_name_bytes against the same
// table as the text matcher above.
JsonResult<std::uint8_t> match_optimization_failure_reason_name_bytes(std::string_view bytes);
JsonResult<std::uint8_t> match_privacy_time_range_name(std::string_view text);
JsonResult<std::uint8_t> match_privacy_time_range_name_bytes(std::string_view bytes);
JsonResult<std::uint8_t> match_privacy_item_kind_name(std::string_view text);
JsonResult<std::uint8_t> match_privacy_item_kind_name_bytes(std::string_view bytes);

// Both forms of a failure reason that is not null (the optional reader handles null).
JsonResult<std::uint8_t> decode_optimization_failure_reason_json(JsonReader& reader);
// Wraps the decoder above with read_json_optional; a present value decodes to 0 through 5, as in
// the failure reason table.
JsonResult<std::optional<std::uint8_t>> read_optional_optimization_failure_reason_json(JsonReader& reader);

}  // namespace sorrelbay::util::json
