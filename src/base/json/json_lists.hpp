#pragma once

// List readers (a '[' check, one nesting level, one decoder per element, the first failing element
// fails the list) and the value readers of tool reports and the project root index, which run the
// reader in bytes mode so every text must be valid UTF-8.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_reader.hpp"
#include "base/json/json_values.hpp"

namespace sorrelbay::util::json {

// Reader just inside an opened '[': decodes every element with `decode` until the array ends,
// leaving the reader before the ']'.
template <typename Decode>
auto collect_json_list(JsonArrayAccess& access, Decode&& decode)
    -> JsonResult<std::vector<typename decltype(decode(access.reader))::value_type>> {
    using T = typename decltype(decode(access.reader))::value_type;
    std::vector<T> items;
    while (true) {
        auto more = json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) return items;
        auto item = decode(access.reader);
        if (!item) return Unexpected(std::move(item).error());
        items.push_back(std::move(*item));
    }
}

// Reader before a value: a JSON array ("invalid type: <found>, expected a sequence" otherwise).
template <typename Decode>
auto read_json_list(JsonReader& reader, Decode&& decode)
    -> JsonResult<std::vector<typename decltype(decode(reader))::value_type>> {
    return visit_json_array(reader, "a sequence",
                            [&](JsonArrayAccess& access) { return collect_json_list(access, decode); });
}

// ---- reports (reader in bytes mode) ----
using CondaPackageSizeEntries = std::map<std::string, std::uint64_t>;
using CondaPackageSizeMap = std::map<std::string, CondaPackageSizeEntries>;

JsonResult<std::uint64_t> decode_conda_package_size_u64(JsonReader& reader);
JsonResult<std::uint32_t> decode_project_root_index_schema_version(JsonReader& reader);
JsonResult<bool> decode_conda_success_flag(JsonReader& reader);
JsonResult<std::string> decode_report_json_string(JsonReader& reader);
JsonResult<std::vector<std::string>> decode_json_string_list_in_reports(JsonReader& reader);
// Objects of sizes; keys ordered bytewise, a repeated key keeps its last value.
JsonResult<CondaPackageSizeEntries> decode_conda_package_size_entries(JsonReader& reader);
JsonResult<CondaPackageSizeMap> decode_conda_package_size_map(JsonReader& reader);

}  // namespace sorrelbay::util::json
