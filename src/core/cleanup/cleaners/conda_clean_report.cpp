/*
 * Decodes the JSON report of Conda's clean command and turns a dry run's report into byte and item
 * counts. parse_conda_clean_report parses one document with decode_report, which reads the
 * top-level object and its two nested objects through read_record. read_conda_dry_run_report then
 * adds up the package sizes and checks them against the stated total.
 */
#include "core/cleanup/cleaners/conda_clean_report.hpp"

#include <array>
#include <limits>

#include "base/json/json_document.hpp"
#include "base/json/json_record.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

using namespace util::json;
using util::json::JsonResult;

// Each position in a names array is the index handed to the read_field callbacks below, and each
// required array lines up with its names array; only "success" must be present.
constexpr std::array<std::string_view, 4> kReportFields{"success", "index_cache", "logfiles", "tarballs"};
constexpr std::array<bool, 4> kReportRequired{true, false, false, false};
constexpr std::array<std::string_view, 1> kPathListFields{"files"};
constexpr std::array<bool, 1> kPathListRequired{false};
constexpr std::array<std::string_view, 2> kPackageCacheFields{"pkg_sizes", "total_size"};
constexpr std::array<bool, 2> kPackageCacheRequired{false, false};

// A record object whose members are read by `read_field(index)`; unknown members are skipped.
template <std::size_t N, typename ReadField>
JsonResult<void> read_record(JsonReader& reader, std::string_view expectation,
                             const std::array<std::string_view, N>& names, const std::array<bool, N>& required,
                             ReadField&& read_field) {
    // Required members are checked only after all members of the object have been read.
    return visit_json_object(reader, expectation, [&](JsonObjectAccess& access) -> JsonResult<void> {
        JsonRecordFields fields(names);
        if (auto ok = read_json_object_members(access, fields, JsonUnknownMembers::Skip, read_field); !ok) return ok;
        return fields.check_required(reader, required);
    });
}

JsonResult<CondaCleanReport> decode_report(JsonReader& reader) {
    CondaCleanReport report;
    // "index_cache" is an object with one known member, "files", so its callback has no index to
    // tell apart.
    auto read_index_cache = [&] {
        return read_record(reader, "struct CondaPathList", kPathListFields, kPathListRequired,
                           [&](std::size_t) -> JsonResult<void> {
                               return store_json_field(decode_json_string_list_in_reports(reader), report.index_cache_files);
                           });
    };
    // Within "tarballs", index 0 is "pkg_sizes" and any other index is "total_size".
    auto read_tarballs = [&] {
        return read_record(reader, "struct CondaPackageCache", kPackageCacheFields, kPackageCacheRequired,
                           [&](std::size_t index) -> JsonResult<void> {
                               if (index == 0) return store_json_field(decode_conda_package_size_map(reader), report.pkg_sizes);
                               return store_json_field(decode_conda_package_size_u64(reader), report.total_size);
                           });
    };
    auto decoded = read_record(reader, "struct CondaCleanReport", kReportFields, kReportRequired,
                               [&](std::size_t index) -> JsonResult<void> {
                                   switch (index) {
                                       case 0: return store_json_field(decode_conda_success_flag(reader), report.success);
                                       case 1: return read_index_cache();
                                       case 2: return store_json_field(decode_json_string_list_in_reports(reader), report.logfiles);
                                       // Index 3, "tarballs", is the only one left.
                                       default: return read_tarballs();
                                   }
                               });
    if (!decoded) return Unexpected(std::move(decoded).error());
    return report;
}

}  // namespace

util::json::JsonResult<CondaCleanReport> parse_conda_clean_report(std::string_view output) {
    return util::json::parse_json_document(output, util::json::JsonInputMode::Bytes, decode_report);
}

Result<CommandCleanerCounts, CommandCleanerError> read_conda_dry_run_report(std::string_view output) {
    auto report = parse_conda_clean_report(output);
    if (!report || !report->success) return Unexpected(CommandCleanerError::InvalidOutput);
    CommandCleanerCounts counts;
    // Each package size adds to the bytes and each package file to the items, both with overflow
    // checks; e.g. one directory holding sizes 100 and 50 and another holding 25 give 175 bytes
    // and 3 items.
    for (const auto& [directory, files] : report->pkg_sizes) {
        for (const auto& [file, size] : files) {
            if (!util::checked_accumulate(counts.bytes, size)) return Unexpected(CommandCleanerError::InvalidOutput);
        }
        if (!util::checked_accumulate(counts.items, files.size())) return Unexpected(CommandCleanerError::InvalidOutput);
    }
    // The sum must match the stated total exactly: with the sizes above, a "total_size" of 170
    // fails. A report without "tarballs" has no sizes and a total of 0, so it passes.
    if (counts.bytes != report->total_size) return Unexpected(CommandCleanerError::InvalidOutput);
    // Index-cache and log files add items but no bytes.
    if (!util::checked_accumulate(counts.items, report->index_cache_files.size()) ||
        !util::checked_accumulate(counts.items, report->logfiles.size())) {
        return Unexpected(CommandCleanerError::InvalidOutput);
    }
    return counts;
}

}  // namespace sorrelbay::core::cleanup
