/*
 * Decoders for tool reports and the project root index. The scalar readers forward to the history
 * readers, and string lists go through read_json_list. The nested package size map is built by
 * read_keyed_map, which takes the decoder for its values as a parameter. The outer map's values
 * are therefore decoded by the map of sizes, whose values are in turn decoded by the u64 reader.
 * Any failure inside ends the whole decode with that error.
 */
#include "base/json/json_lists.hpp"

namespace sorrelbay::util::json {

namespace {

// An object of `read_value` values, keyed by text; a later equal key replaces the earlier value.
template <typename Map, typename ReadValue>
JsonResult<Map> read_keyed_map(JsonReader& reader, ReadValue&& read_value) {
    // Each turn of the loop reads one key, its colon and its value, in that order. The first step
    // that fails returns its error, so a partly built map is never returned.
    return visit_json_object(reader, "a map", [&](JsonObjectAccess& access) -> JsonResult<Map> {
        Map map;
        while (true) {
            auto more = json_map_has_next_key(access);
            if (!more) return Unexpected(std::move(more).error());
            if (!*more) return map;
            auto key = next_json_key_as_content(reader);
            if (!key) return Unexpected(std::move(key).error());
            if (auto ok = reader.expect_colon(); !ok) return Unexpected(std::move(ok).error());
            auto value = read_value(reader);
            if (!value) return Unexpected(std::move(value).error());
            // insert_or_assign lets a repeated key overwrite the earlier entry: {"a":1,"a":2}
            // yields a single entry a=2.
            map.insert_or_assign(std::move(*key), std::move(*value));
        }
    });
}

}  // namespace

JsonResult<std::uint64_t> decode_conda_package_size_u64(JsonReader& reader) { return read_history_json_u64(reader); }

JsonResult<std::uint32_t> decode_project_root_index_schema_version(JsonReader& reader) {
    return read_history_json_u32(reader);
}

JsonResult<bool> decode_conda_success_flag(JsonReader& reader) { return read_history_json_bool(reader); }

JsonResult<std::string> decode_report_json_string(JsonReader& reader) { return read_history_json_string(reader); }

JsonResult<std::vector<std::string>> decode_json_string_list_in_reports(JsonReader& reader) {
    return read_json_list(reader, decode_report_json_string);
}

JsonResult<CondaPackageSizeEntries> decode_conda_package_size_entries(JsonReader& reader) {
    return read_keyed_map<CondaPackageSizeEntries>(reader, decode_conda_package_size_u64);
}

JsonResult<CondaPackageSizeMap> decode_conda_package_size_map(JsonReader& reader) {
    // Two levels deep: the inner objects each become a CondaPackageSizeEntries through the decoder
    // above, so {"x":{"a":1}} maps x to {a:1}.
    return read_keyed_map<CondaPackageSizeMap>(reader, decode_conda_package_size_entries);
}

}  // namespace sorrelbay::util::json
