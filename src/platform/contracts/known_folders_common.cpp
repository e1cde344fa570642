/*
 * Checks application identifiers and compares two paths by their written components alone, without
 * touching the file system.
 */
#include <vector>

#include "platform/known_folders.hpp"

namespace sorrelbay::platform {

namespace {

// Collects the non-empty components after the root, so a doubled or trailing separator adds
// nothing: "a//b/" and "a/b" give the same list.
std::vector<std::filesystem::path::string_type> components_of(const std::filesystem::path& p) {
    std::vector<std::filesystem::path::string_type> out;
    for (const auto& part : p.relative_path()) {
        if (!part.native().empty()) out.push_back(part.native());
    }
    return out;
}

}  // namespace

bool is_valid_application_identifier(std::string_view identifier) noexcept {
    // An identifier must be exactly one ordinary path component, so it can never name the current
    // or parent directory or span several levels.
    if (identifier.empty() || identifier == "." || identifier == "..") return false;
    return identifier.find_first_of("\\/") == std::string_view::npos;
}

bool paths_written_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.root_name().native() == b.root_name().native() && a.has_root_directory() == b.has_root_directory() &&
           components_of(a) == components_of(b);
}

}  // namespace sorrelbay::platform
