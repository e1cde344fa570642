/*
 * Derives a scan worker count as the least of the task count, the processor budget and the lowest
 * parallelism among the volumes the tasks sit on, and reports the distinct device classes met
 * along the way.
 */
#include "core/cleanup/scan/scan_worker_plan.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace sorrelbay::core::cleanup {

std::uint64_t scan_processor_budget(std::uint64_t reported_processors) noexcept {
    // Example: a report of 0 gives 2, 3 gives 3, and 16 is capped at 4.
    const std::uint64_t processors = reported_processors == 0 ? 2 : reported_processors;
    return std::min(processors, kMaxScanWorkers);
}

ScanWorkerPlan plan_scan_worker_count(const rules::ScanPlan& plan, std::span<const platform::VolumeInfo> volumes,
                                      std::uint64_t processor_budget) {
    std::uint64_t volume_budget = kMaxScanWorkers;
    std::vector<std::string_view> classes;
    for (const auto& task : plan.root_tasks) {
        std::uint64_t parallelism = 1;
        auto device_class = platform::VolumeDeviceClass::Unknown;
        for (const auto& volume : volumes) {
            // A task matches the first volume whose mount point equals its volume, compared by
            // path key when the plan has a key function and by raw path otherwise.
            const bool same = plan.path_keys != nullptr
                                  ? plan.path_keys->key(std::filesystem::path(volume.mount_point)) == task.volume_key
                                  : std::filesystem::path(volume.mount_point) == task.volume;
            if (same) {
                parallelism = volume.parallelism;
                device_class = volume.device_class;
                break;
            }
        }
        // A task on no listed volume keeps parallelism 1 and the Unknown class, which holds the
        // whole plan to one worker.
        volume_budget = std::min(volume_budget, parallelism);
        const auto name = platform::volume_device_class_name(device_class);
        if (std::find(classes.begin(), classes.end(), name) == classes.end()) classes.push_back(name);
    }
    // An empty plan reports only the Unknown class and a volume budget of 1.
    if (plan.root_tasks.empty()) {
        classes.assign(1, platform::volume_device_class_name(platform::VolumeDeviceClass::Unknown));
        volume_budget = 1;
    }
    std::sort(classes.begin(), classes.end());

    ScanWorkerPlan out;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        if (i != 0) out.device_classes += ',';
        out.device_classes += classes[i];
    }
    const std::uint64_t tasks = plan.root_tasks.empty() ? 1 : plan.root_tasks.size();
    const std::uint64_t processors = processor_budget == 0 ? 1 : processor_budget;
    // Example: 6 tasks, budget 4 and a volume parallelism of 2 give 2 workers; a volume
    // parallelism of 0 still gives 1 through the outer max.
    out.worker_count = std::max<std::uint64_t>(1, std::min({tasks, processors, volume_budget}));
    return out;
}

}  // namespace sorrelbay::core::cleanup
