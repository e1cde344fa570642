/*
 * Validates and holds the process's data, cache and runtime directories. Paths compare by root
 * name (drive letters without regard to case), by root directory and by their non-empty
 * components, and validate_storage_paths requires all three to be absolute and pairwise different.
 * A StorageSlot takes one configuration: a later call with equal paths succeeds, a call with other
 * paths fails, and get fails until the slot is configured. configure_application_storage derives
 * the paths from the platform's application directories and stores them in a slot.
 */
#include "core/shared/storage_paths.hpp"

#include <array>
#include <string>
#include <vector>

#include "platform/known_folders.hpp"

namespace sorrelbay::core {

namespace {

using std::filesystem::path;

bool is_drive_root_name(const path::string_type& name) {
    // Two units ending in a colon, as C:; only such names compare without regard to case.
    return name.size() == 2 && name[1] == static_cast<path::value_type>(':');
}

path::value_type ascii_lower(path::value_type c) {
    // ASCII only: other letters compare exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<path::value_type>(c - 'A' + 'a') : c;
}

bool root_names_equal(const path::string_type& a, const path::string_type& b) {
    if (is_drive_root_name(a) && is_drive_root_name(b)) {
        return ascii_lower(a[0]) == ascii_lower(b[0]);
    }
    return a == b;
}

std::vector<path::string_type> components_of(const path& p) {
    std::vector<path::string_type> out;
    for (const path& part : p.relative_path()) {
        // A trailing separator shows up as an empty last element; it does not count.
        if (!part.native().empty()) out.push_back(part.native());
    }
    return out;
}

}  // namespace

bool storage_path_equal(const path& a, const path& b) {
    if (!root_names_equal(a.root_name().native(), b.root_name().native())) return false;
    if (a.has_root_directory() != b.has_root_directory()) return false;
    // Example: /a/b/ and /a/b are equal, as are C:\x and c:\x; /a/./b and /a/b are not, since
    // components are compared as written.
    return components_of(a) == components_of(b);
}

CoreResult<StoragePaths> validate_storage_paths(path data, path cache, path runtime) {
    const std::array<std::pair<const char*, const path*>, 3> named = {{
        {"data", &data},
        {"cache", &cache},
        {"runtime", &runtime},
    }};
    for (const auto& [name, p] : named) {
        if (!p->is_absolute()) {
            return Unexpected(CoreError(std::string("application ") + name + " directory must be absolute",
                                        CoreErrorCode::InvalidRequest));
        }
    }
    // Distinct means textually distinct by the comparison above, not distinct on disk.
    if (storage_path_equal(data, cache) || storage_path_equal(data, runtime) || storage_path_equal(cache, runtime)) {
        return Unexpected(CoreError("application storage directories must be distinct", CoreErrorCode::InvalidRequest));
    }
    return StoragePaths{std::move(data), std::move(cache), std::move(runtime)};
}

CoreResult<StoragePaths> new_storage_paths(path data_base, path cache_base) {
    // Example: bases /d and /c give /d/data, /c/cache and /d/runtime; even equal bases give three
    // distinct paths.
    path data = data_base / "data";
    path cache = cache_base / "cache";
    path runtime = data_base / "runtime";
    return validate_storage_paths(std::move(data), std::move(cache), std::move(runtime));
}

CoreError storage_paths_not_configured_error() {
    return CoreError("application storage paths are not configured", CoreErrorCode::Unavailable);
}

CoreResult<void> StorageSlot::configure(StoragePaths paths) {
    // The acquire load pairs with the release store below, so a reader that sees ready_ also sees
    // paths_ fully written.
    if (ready_.load(std::memory_order_acquire)) {
        const StoragePaths& held = *paths_;
        if (storage_path_equal(held.data, paths.data) && storage_path_equal(held.cache, paths.cache) &&
            storage_path_equal(held.runtime, paths.runtime)) {
            return {};
        }
        return Unexpected(CoreError("application storage paths are already configured", CoreErrorCode::Unavailable));
    }
    // taken stays false when another call ran call_once first; this caller then fails even if its
    // paths match the stored ones.
    bool taken = false;
    std::call_once(once_, [&] {
        paths_ = std::move(paths);
        ready_.store(true, std::memory_order_release);
        taken = true;
    });
    if (!taken) {
        return Unexpected(CoreError("failed to configure application storage paths", CoreErrorCode::Unavailable));
    }
    return {};
}

CoreResult<const StoragePaths*> StorageSlot::get() const {
    if (!ready_.load(std::memory_order_acquire)) return Unexpected(storage_paths_not_configured_error());
    return &*paths_;
}

StorageSlot& process_storage_slot() {
    // Never torn down: readers may run until the very end of the process.
    static StorageSlot* const slot = new StorageSlot();
    return *slot;
}

CoreResult<void> configure_storage_paths(StoragePaths paths) { return process_storage_slot().configure(std::move(paths)); }

CoreResult<void> configure_application_storage(StorageSlot& slot, std::string_view application_identifier) {
    auto bases = platform::resolve_application_data_directory(application_identifier);
    if (!bases) return Unexpected(core_error_from_platform_error(std::move(bases).error()));
    auto paths = new_storage_paths(std::move(bases->data_base), std::move(bases->cache_base));
    if (!paths) return Unexpected(std::move(paths).error());
    // Platform errors are converted to CoreError; validation errors pass through unchanged.
    return slot.configure(std::move(paths).value());
}

CoreResult<void> configure_application_storage(std::string_view application_identifier) {
    return configure_application_storage(process_storage_slot(), application_identifier);
}

}  // namespace sorrelbay::core
