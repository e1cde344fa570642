#pragma once

// The running processes of the machine, with image paths, and which of them belong to the user who
// runs the tool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform {

enum class ProcessOwnership : std::uint8_t {
    current_user_same_session,
    current_user_other_session,
    other_user,
    undetermined,
};

struct ProcessSnapshotEntry {
    std::string name;
    std::optional<std::filesystem::path> image_path;
    ProcessOwnership ownership = ProcessOwnership::undetermined;
};

struct RunningProcess {
    std::string name;
    std::optional<std::filesystem::path> image_path;
};

// The processes that do not belong to another user, in enumeration order.
struct ProcessSnapshot {
    std::vector<RunningProcess> processes;
};

// Only the normal end of the enumeration ends it: any other failure is an error, never a shorter
// list.
Result<std::vector<ProcessSnapshotEntry>, PlatformError> capture_process_snapshot(
    const util::CancellationCheck* cancellation);

ProcessSnapshot process_snapshot_to_contract(std::vector<ProcessSnapshotEntry>&& entries);

}  // namespace sorrelbay::platform
