/*
 * Decodes the JSON that the packaged-application script prints into a
 * PackagedApplicationInventory. Each decoder pairs three tables indexed alike: a table of member
 * names, a table of required flags, and a local table of pointers into the result. The member
 * reader reports the index of each recognised name. The callback stores the value at that index.
 * check_required then fails on any member never seen. The inventory decoder hands its "items" list
 * to decode_record, one object per element.
 */
#include "platform/packaged_application_inventory.hpp"

#include <array>

#include "base/json/json_document.hpp"
#include "base/json/json_lists.hpp"
#include "base/json/json_record.hpp"
#include "base/json/json_values.hpp"

namespace sorrelbay::core::applications {

namespace {

using namespace util::json;

// The order is load-bearing: index 0 is read as a boolean, and indices 1 to 8 must line up with
// the texts array in decode_record. Reordering one without the other stores strings into the wrong
// fields.
constexpr std::array<std::string_view, 9> kRecordFields{
    "systemSigned", "packageFamilyName", "packageFullName", "name", "version",
    "publisher",    "installLocation",   "executable",      "icon",
};
// Every member is required, so one record lacking, say, "icon" fails the whole document, not just
// that record.
constexpr std::array<bool, 9> kRecordRequired{true, true, true, true, true, true, true, true, true};

// Indices 0 and 1 are decoded by hand. Indices 2 to 7 must match the order of the counts array in
// decode_inventory.
constexpr std::array<std::string_view, 8> kInventoryFields{
    "schemaVersion",  "items",         "packageCount",      "excludedCount",
    "frameworkCount", "resourceCount", "nonRemovableCount", "partiallyStagedCount",
};
constexpr std::array<bool, 8> kInventoryRequired{true, true, true, true, true, true, true, true};

JsonResult<PackagedApplicationRecord> decode_record(JsonReader& reader) {
    return visit_json_object(
        reader, "struct PackagedApplicationRecord", [&](JsonObjectAccess& access) -> JsonResult<PackagedApplicationRecord> {
            PackagedApplicationRecord record;
            JsonRecordFields fields(kRecordFields);
            // Slot 0 is null because index 0 is the boolean, which is handled before this array is
            // indexed.
            std::string* texts[] = {nullptr,
                                    &record.package_family_name,
                                    &record.package_full_name,
                                    &record.name,
                                    &record.version,
                                    &record.publisher,
                                    &record.install_location,
                                    &record.executable,
                                    &record.icon};
            auto members = read_json_object_members(access, fields, JsonUnknownMembers::Skip,
                                                    [&](std::size_t index) -> JsonResult<void> {
                                                        if (index == 0) {
                                                            return store_json_field(read_history_json_bool(reader),
                                                                         record.system_signed);
                                                        }
                                                        // Indices 1 to 8 all land here. For example,
                                                        // "installLocation" is index 6 and writes
                                                        // record.install_location.
                                                        return store_json_field(read_history_json_string(reader), *texts[index]);
                                                    });
            if (!members) return Unexpected(std::move(members).error());
            // This check runs only after the whole object has been read, so a duplicate or unknown
            // member never masks a missing one.
            if (auto ok = fields.check_required(reader, kRecordRequired); !ok) return Unexpected(std::move(ok).error());
            return record;
        });
}

JsonResult<PackagedApplicationInventory> decode_inventory(JsonReader& reader) {
    return visit_json_object(
        reader, "struct PackagedApplicationInventory",
        [&](JsonObjectAccess& access) -> JsonResult<PackagedApplicationInventory> {
            PackagedApplicationInventory inventory;
            JsonRecordFields fields(kInventoryFields);
            std::uint64_t* counts[] = {nullptr,
                                       nullptr,
                                       &inventory.package_count,
                                       &inventory.excluded_count,
                                       &inventory.framework_count,
                                       &inventory.resource_count,
                                       &inventory.non_removable_count,
                                       &inventory.partially_staged_count};
            auto members = read_json_object_members(
                access, fields, JsonUnknownMembers::Skip, [&](std::size_t index) -> JsonResult<void> {
                    if (index == 0) return store_json_field(read_history_json_u32(reader), inventory.schema_version);
                    // A failure inside any one record fails the list, and with it the whole
                    // inventory.
                    if (index == 1) return store_json_field(read_json_list(reader, decode_record), inventory.items);
                    // For example, "frameworkCount" is index 4 and lands in
                    // inventory.framework_count. Indices 0 and 1 never reach this line.
                    return store_json_field(read_history_json_u64(reader), *counts[index]);
                });
            if (!members) return Unexpected(std::move(members).error());
            if (auto ok = fields.check_required(reader, kInventoryRequired); !ok) {
                return Unexpected(std::move(ok).error());
            }
            return inventory;
        });
}

}  // namespace

JsonResult<PackagedApplicationInventory> parse_packaged_application_inventory(std::string_view text) {
    return parse_json_document(text, JsonInputMode::Text, [](JsonReader& reader) {
        // The document's format bounds nesting everywhere, skipped members included.
        reader.count_nesting_in_skipped_values();
        return decode_inventory(reader);
    });
}

}  // namespace sorrelbay::core::applications
