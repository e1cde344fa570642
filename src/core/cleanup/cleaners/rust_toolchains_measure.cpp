#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "platform/facade_walks.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

// The whole tree below one toolchain directory, never interrupted: a toolchain is either measured
// in full or shown with what was skipped, so that it is not removable.
DirectoryTreeMeasurement measure_toolchain_directory(const std::filesystem::path& path) {
    DirectoryTreeMeasurement measurement;
    const auto facts = platform::read_entry_facts(path);
    // Not there, or not readable at all: nothing to count, and nothing skipped.
    if (!facts) return measurement;
    if ((facts->attributes & platform::kRefusedEntryAttributes) != 0) {
        measurement.skipped = 1;
        return measurement;
    }
    if ((facts->attributes & platform::kAttributeDirectory) == 0) {
        // A socket, FIFO or device has no size of its own to count.
        if (facts->type == platform::EntryType::Special) {
            measurement.skipped = 1;
            return measurement;
        }
        measurement.bytes = facts->size;
        measurement.file_count = 1;
        return measurement;
    }
    const auto aggregate = platform::platform_aggregate_cleanup_directory(path, util::never_cancelled(), {});
    if (!aggregate) {
        // The directory could not be listed (or changed into something else meanwhile).
        measurement.skipped = 1;
        return measurement;
    }
    measurement.bytes = aggregate->total_bytes;
    measurement.file_count = aggregate->total_files;
    measurement.skipped = aggregate->skipped_entry_count;
    return measurement;
}

RustToolchainServices system_rust_toolchain_services(ProjectRootIndexLoad load_project_root_index) {
    RustToolchainServices services;
    services.run_command = [](const platform::ControlledCommand& command) {
        return platform::run_controlled_command(command);
    };
    services.measure = [](const std::filesystem::path& path) { return measure_toolchain_directory(path); };
    services.load_project_root_index = std::move(load_project_root_index);
    return services;
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
