/*
 * Decodes a winget export document into WingetExport. The top-level object's "Sources" list holds
 * source objects, and each source's "Packages" list holds package objects. The three decoders nest
 * through read_json_list: export calls source, and source calls package. At every level, members
 * are matched against a field table, unknown members are skipped, and required fields are checked
 * only after the whole object has been read.
 */
#include "platform/winget_export.hpp"

#include <array>

#include "base/json/json_document.hpp"
#include "base/json/json_lists.hpp"
#include "base/json/json_record.hpp"
#include "base/json/json_values.hpp"

namespace sorrelbay::core::applications {

namespace {

using namespace util::json;

// A name's position here is the index given to the member callback below, and kPackageRequired is
// read at the same positions, so PackageIdentifier is required and Version is not.
constexpr std::array<std::string_view, 2> kPackageFields{"PackageIdentifier", "Version"};
constexpr std::array<bool, 2> kPackageRequired{true, false};
constexpr std::array<std::string_view, 1> kSourceFields{"Packages"};
constexpr std::array<std::string_view, 1> kExportFields{"Sources"};
// This table is shared by sources and exports, each of which has a single required field.
constexpr std::array<bool, 1> kOneRequired{true};

JsonResult<WingetExportPackage> decode_package(JsonReader& reader) {
    return visit_json_object(reader, "struct WingetExportPackage",
                             [&](JsonObjectAccess& access) -> JsonResult<WingetExportPackage> {
                                 WingetExportPackage package;
                                 JsonRecordFields fields(kPackageFields);
                                 auto members = read_json_object_members(
                                     access, fields, JsonUnknownMembers::Skip, [&](std::size_t index) {
                                         // Index 0 stores the identifier with the required-string
                                         // reader; any other index stores the version with the
                                         // optional reader.
                                         return index == 0
                                                    ? store_json_field(read_history_json_string(reader), package.package_identifier)
                                                    : store_json_field(read_history_json_optional_string(reader), package.version);
                                     });
                                 if (!members) return Unexpected(std::move(members).error());
                                 // The required check runs after all members are read, so a
                                 // missing PackageIdentifier is caught whatever order the members
                                 // came in.
                                 if (auto ok = fields.check_required(reader, kPackageRequired); !ok) {
                                     return Unexpected(std::move(ok).error());
                                 }
                                 return package;
                             });
}

JsonResult<WingetExportSource> decode_source(JsonReader& reader) {
    return visit_json_object(reader, "struct WingetExportSource",
                             [&](JsonObjectAccess& access) -> JsonResult<WingetExportSource> {
                                 WingetExportSource source;
                                 JsonRecordFields fields(kSourceFields);
                                 auto members = read_json_object_members(
                                     access, fields, JsonUnknownMembers::Skip, [&](std::size_t) {
                                         return store_json_field(read_json_list(reader, decode_package), source.packages);
                                     });
                                 if (!members) return Unexpected(std::move(members).error());
                                 if (auto ok = fields.check_required(reader, kOneRequired); !ok) {
                                     return Unexpected(std::move(ok).error());
                                 }
                                 return source;
                             });
}

JsonResult<WingetExport> decode_export(JsonReader& reader) {
    return visit_json_object(reader, "struct WingetExport", [&](JsonObjectAccess& access) -> JsonResult<WingetExport> {
        WingetExport result;
        JsonRecordFields fields(kExportFields);
        auto members = read_json_object_members(access, fields, JsonUnknownMembers::Skip, [&](std::size_t) {
            return store_json_field(read_json_list(reader, decode_source), result.sources);
        });
        if (!members) return Unexpected(std::move(members).error());
        // For example, {"Sources": []} decodes to no sources, while {} fails here because Sources
        // is required.
        if (auto ok = fields.check_required(reader, kOneRequired); !ok) return Unexpected(std::move(ok).error());
        return result;
    });
}

}  // namespace

JsonResult<WingetExport> parse_winget_export(std::string_view bytes) {
    return parse_json_document(bytes, JsonInputMode::Bytes, [](JsonReader& reader) {
        // The document's format bounds nesting everywhere, skipped members included.
        reader.count_nesting_in_skipped_values();
        return decode_export(reader);
    });
}

}  // namespace sorrelbay::core::applications
