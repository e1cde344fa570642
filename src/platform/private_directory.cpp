/*
 * Creates a directory and all of its missing parents, each through make_private_directory, by
 * walking up from the target to the first existing directory and then creating the collected paths
 * from the top down.
 */
#include "platform/private_directory.hpp"

#include <vector>

#include "platform/private_directory_steps.hpp"

namespace sorrelbay::platform {

Result<void, IoError> create_private_directories(const std::filesystem::path& dir) {
    if (contains_nul(dir)) return Unexpected(path_contains_nul_error());
    // Collect the missing directories from the deepest up, then create them top-down.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path current = dir.lexically_normal();
    // A trailing slash leaves no filename after normalizing, so "a/b/" becomes "a/b" here and
    // isn't collected twice.
    if (!current.empty() && !current.has_filename()) current = current.parent_path();
    while (!current.empty() && !is_existing_directory(current)) {
        missing.push_back(current);
        const std::filesystem::path parent = current.parent_path();
        // At a root, parent_path returns the same path, which would otherwise loop forever.
        if (parent == current) break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        auto made = make_private_directory(*it);
        if (made) continue;
        // Another process may have made it meanwhile.
        if (made.error().kind() == IoErrorKind::AlreadyExists && is_existing_directory(*it)) continue;
        return Unexpected(std::move(made).error());
    }
    return {};
}

}  // namespace sorrelbay::platform
