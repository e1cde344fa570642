#pragma once

// Which programs are running at one moment, keyed for fast name tests: built from one process
// snapshot, then only read (from any thread).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/process_snapshot.hpp"

namespace sorrelbay::core::applications {

struct RunningProcessIndex {
    // The executable name keys of every process's name and of the ".app" components of its image.
    std::unordered_set<std::string> executable_names;
    // The platform path key of every image path.
    std::unordered_set<std::string> image_path_keys;
    // The name keys of the processes whose image path is unknown.
    std::unordered_set<std::string> pathless_executable_names;
    std::uint64_t process_count = 0;
};

// One capture of the running processes, or the snapshot's failure text.
using RunningProcessCapture = std::function<Result<RunningProcessIndex, std::string>()>;

RunningProcessIndex build_running_process_index(const platform::ProcessSnapshot& snapshot);

// The snapshot's failure text when it fails (a cancellation during it included); no partial index.
Result<RunningProcessIndex, std::string> capture_running_process_index(const util::CancellationCheck& cancellation);
Result<RunningProcessIndex, std::string> capture_running_process_index_uncancellable();

bool executable_name_in_process_index(const RunningProcessIndex& index, std::string_view name);

// Copies of the names that are running, in input order; duplicates stay.
std::vector<std::string> filter_running_executables(const RunningProcessIndex& index,
                                                    std::span<const std::string> names);

}  // namespace sorrelbay::core::applications
