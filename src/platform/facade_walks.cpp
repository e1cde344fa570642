/*
 * Forwards the core's process snapshot and directory walks to the platform routines. Each walk
 * gets only its mode, plus a name rule for cleanup; the project-marker search is passed on
 * untouched.
 */
#include "platform/facade_walks.hpp"

namespace sorrelbay::platform {

Result<ProcessSnapshot, PlatformError> platform_process_snapshot(const util::CancellationCheck* cancellation) {
    auto entries = capture_process_snapshot(cancellation);
    // A snapshot failure passes through with its error unchanged. A success is converted into the
    // contract's ProcessSnapshot form.
    if (!entries) return Unexpected(std::move(entries).error());
    return process_snapshot_to_contract(std::move(entries).value());
}

DirectoryAggregateResult platform_aggregate_cleanup_directory(const std::filesystem::path& root,
                                                              const util::CancellationCheck& cancellation,
                                                              const DirectoryAggregateProgress& progress) {
    // The cleanup walk is given a name predicate that rejects every name. Being a function-local
    // static, it is built once and outlives every call that holds a reference to it.
    static const DirectoryAggregateNamePredicate never = [](std::string_view) { return false; };
    return aggregate_directory(root, DirectoryAggregateMode::cleanup, cancellation, progress, never);
}

DirectoryAggregateResult platform_aggregate_project_artifact_directory(
    const std::filesystem::path& root, const util::CancellationCheck& cancellation,
    const DirectoryAggregateProgress& progress, const DirectoryAggregateNamePredicate& name_predicate) {
    // The caller's own predicate decides which names the project-artifact walk picks out.
    return aggregate_directory(root, DirectoryAggregateMode::project_artifact, cancellation, progress,
                               name_predicate);
}

ProjectMarkerResult platform_find_project_markers(const ProjectMarkerSearch& search) {
    return find_project_markers(search);
}

}  // namespace sorrelbay::platform
