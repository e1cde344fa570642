/*
 * Turns captured entries into the contract snapshot, dropping processes of other users but keeping
 * undetermined ones in order, then empties the consumed input vector.
 */
#include "platform/process_snapshot.hpp"

namespace sorrelbay::platform {

ProcessSnapshot process_snapshot_to_contract(std::vector<ProcessSnapshotEntry>&& entries) {
    ProcessSnapshot snapshot;
    snapshot.processes.reserve(entries.size());
    for (auto& entry : entries) {
        if (entry.ownership == ProcessOwnership::other_user) continue;
        snapshot.processes.push_back(RunningProcess{std::move(entry.name), std::move(entry.image_path)});
    }
    entries.clear();
    return snapshot;
}

}  // namespace sorrelbay::platform
