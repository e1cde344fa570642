#pragma once

// The document the packaged-application listing script prints, and its decoding entry point.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_error.hpp"

namespace sorrelbay::core::applications {

struct PackagedApplicationRecord {
    bool system_signed = false;
    std::string package_family_name;
    std::string package_full_name;
    std::string name;
    std::string version;
    std::string publisher;
    std::string install_location;
    std::string executable;
    std::string icon;
};

struct PackagedApplicationInventory {
    std::uint32_t schema_version = 0;
    std::vector<PackagedApplicationRecord> items;
    std::uint64_t package_count = 0;
    std::uint64_t excluded_count = 0;
    std::uint64_t framework_count = 0;
    std::uint64_t resource_count = 0;
    std::uint64_t non_removable_count = 0;
    std::uint64_t partially_staged_count = 0;
};

// Decodes the whole listing (text, already UTF-8 and trimmed). Unknown members are skipped, but
// nesting is bounded inside them too (the 128th level fails); every member is required; only
// whitespace may follow the document.
util::json::JsonResult<PackagedApplicationInventory> parse_packaged_application_inventory(std::string_view text);

}  // namespace sorrelbay::core::applications
