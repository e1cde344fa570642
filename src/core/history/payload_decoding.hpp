#pragma once

// Decoders of the payload records of history.json, one pair per family: streaming, from the
// reader positioned before the value, and buffered, from a payload read whole before its type.
// Buffered errors carry no position; the details decoder adds one.

#include "core/history/operation_record.hpp"
#include "base/json/json_content.hpp"
#include "base/json/json_reader.hpp"

namespace sorrelbay::core::history {

util::json::JsonResult<DeepCleanupOperationDetails> decode_deep_cleanup_details_json(util::json::JsonReader& reader);
util::json::JsonResult<DeepCleanupOperationDetails> decode_deep_cleanup_details_from_content(
    const util::json::JsonContent& content);

util::json::JsonResult<FileCleanupOperationDetails> decode_file_cleanup_details_json(util::json::JsonReader& reader);
util::json::JsonResult<FileCleanupOperationDetails> decode_file_cleanup_details_from_content(
    const util::json::JsonContent& content);

util::json::JsonResult<ApplicationUninstallOperationDetails> decode_application_uninstall_details_json(
    util::json::JsonReader& reader);
util::json::JsonResult<ApplicationUninstallOperationDetails> decode_application_uninstall_details_from_content(
    const util::json::JsonContent& content);

util::json::JsonResult<StartupManagementOperationDetails> decode_startup_management_details_json(
    util::json::JsonReader& reader);
util::json::JsonResult<StartupManagementOperationDetails> decode_startup_management_details_from_content(
    const util::json::JsonContent& content);

util::json::JsonResult<SystemOptimizationOperationDetails> decode_system_optimization_details_json(
    util::json::JsonReader& reader);
util::json::JsonResult<SystemOptimizationOperationDetails> decode_system_optimization_details_from_content(
    const util::json::JsonContent& content);

util::json::JsonResult<PrivacyCleanupOperationDetails> decode_privacy_cleanup_details_json(
    util::json::JsonReader& reader);
util::json::JsonResult<PrivacyCleanupOperationDetails> decode_privacy_cleanup_details_from_content(
    const util::json::JsonContent& content);

}  // namespace sorrelbay::core::history
