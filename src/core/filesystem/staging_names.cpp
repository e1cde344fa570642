/*
 * Builds staging directory names from a process id and a counter, and recognises such names by
 * comparing their first characters with the staging prefix.
 */
#include "core/filesystem/staging_names.hpp"

namespace sorrelbay::core::filesystem {

std::string staging_directory_name(std::uint32_t process_id, std::uint64_t counter) {
    // No leading zeros or padding: process 42 and counter 7 give the prefix followed by "42-7".
    return std::string(kStagingNamePrefix) + std::to_string(process_id) + "-" + std::to_string(counter);
}

bool is_staging_name(const std::filesystem::path& name) {
    const auto& native = name.native();
    if (native.size() < kStagingNamePrefix.size()) return false;
    // Each prefix character is cast to the native path character type, so the comparison goes code
    // unit by code unit also where paths use wide characters.
    for (std::size_t i = 0; i < kStagingNamePrefix.size(); ++i) {
        if (native[i] != static_cast<std::filesystem::path::value_type>(kStagingNamePrefix[i])) return false;
    }
    return true;
}

}  // namespace sorrelbay::core::filesystem
