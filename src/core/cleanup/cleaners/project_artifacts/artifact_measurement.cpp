/*
 * Measures a plan's build-output drafts in parallel, writing one optional aggregate per draft into
 * a slot vector kept in draft order. measure_artifact_drafts sizes the slots, spawns up to
 * artifact_measurement_worker_count workers, and each worker repeatedly claims the next unclaimed
 * index from a shared atomic counter, so every draft is measured by at most one worker. Each
 * claimed draft goes through measure_and_inspect_artifact, which aggregates the directory and then
 * runs the protection check on the result. Cancellation stops workers from claiming further
 * drafts, leaving those slots empty.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_measurement.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/cleanup/cleaners/project_artifacts/artifact_plan.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/command/worker_thread.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// Name given to every spawned measurement thread.
constexpr std::string_view kMeasurementThreadName = "sorrelbay-project-measure";

// Caller-owned drafts, input and services are held by reference, so workers must be joined before
// measure_artifact_drafts returns; next is the index of the next unclaimed draft, and slots has
// exactly one entry per draft.
struct SharedMeasurement {
    const std::vector<ArtifactDraft>& drafts;
    const ArtifactMeasurementInput& input;
    const ArtifactMeasurementServices& services;
    std::atomic<std::size_t> next{0};
    std::mutex slots_mutex;
    std::vector<std::optional<ArtifactDirectoryAggregate>> slots;
};

// Takes drafts until none is left or the measurement is cancelled.
bool run_measurement_worker(SharedMeasurement& shared) {
    for (;;) {
        // fetch_add gives each index to exactly one worker; slot writes are ordered by the mutex
        // and the final join, not by this counter.
        const std::size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
        // Once the counter passes the end, every later fetch does too, so all workers finish
        // without further coordination.
        if (index >= shared.drafts.size()) return true;
        // Checked before each draft, so a cancelled run leaves the remaining slots empty rather
        // than half-written.
        if (util::is_cancellation_requested(shared.input.cancellation)) return true;
        auto measured = measure_and_inspect_artifact(shared.drafts[index].artifact_path, shared.input, shared.services);
        std::lock_guard lock(shared.slots_mutex);
        shared.slots[index] = std::move(measured);
    }
}

}  // namespace

// With zero drafts no worker is wanted; with 3 drafts and unknown parallelism (0), available
// becomes 2 and at most 2 workers run.
std::size_t artifact_measurement_worker_count(std::size_t draft_count, unsigned parallelism) noexcept {
    const std::size_t available = parallelism == 0 ? 2 : parallelism;
    return std::min({kMaxMeasurementWorkers, draft_count, available});
}

ArtifactDirectoryAggregate measure_and_inspect_artifact(const fs::path& artifact, const ArtifactMeasurementInput& input,
                                                        const ArtifactMeasurementServices& services) {
    // Measurement comes first because the protection check receives the finished aggregate.
    auto aggregate =
        aggregate_artifact_directory(artifact, input.cancellation, input.on_directory, input.on_batch, services.aggregation);
    // An extra skipped entry is the signal the plan later reports as an incomplete measurement.
    if (auto finding = check_artifact_protected_contents(artifact, aggregate, input.cancellation, services.protection)) {
        util::saturating_accumulate(aggregate.skipped_count, 1);
        SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_preview_limited")
                          .raw("path", bounded_log_value_of_path(artifact))
                          .raw("reason", "authoredContentOrUnknown")
                          .raw("error", bounded_log_value_of_error(*finding))
                          .text());
    }
    return aggregate;
}

std::vector<std::optional<ArtifactDirectoryAggregate>> measure_artifact_drafts(
    const std::vector<ArtifactDraft>& drafts, const ArtifactMeasurementInput& input,
    const ArtifactMeasurementServices& services) {
    // Counter starts at 0; slots are sized before any worker starts because workers assign
    // slots[index] directly.
    SharedMeasurement shared{drafts, input, services, {}, {}, {}};
    shared.slots.resize(drafts.size());
    // A missing parallelism service counts as unknown (0).
    const std::size_t wanted =
        artifact_measurement_worker_count(drafts.size(), services.parallelism ? services.parallelism() : 0);
    std::vector<platform::WorkerHandle<bool>> workers;
    for (std::size_t i = 0; i < wanted; ++i) {
        auto worker = platform::spawn_worker<bool>(std::string(kMeasurementThreadName),
                                                   [&shared] { return run_measurement_worker(shared); });
        // Stops spawning after the first failure; workers already running share the counter and
        // still cover every draft.
        if (!worker) {
            SORRELBAY_LOG(log::Level::Error, kProjectArtifactsLogTarget,
                          log::Event("project_artifact_measurement_worker_failed")
                              .raw("error", bounded_log_value_of_error(worker.error().display()))
                              .text());
            break;
        }
        workers.push_back(std::move(*worker));
    }
    // Without any worker the drafts are measured here: a plan is never short of a measurement the
    // system merely refused a thread for.
    if (wanted != 0 && workers.empty()) run_measurement_worker(shared);
    // Joining before the return is required because each worker refers to shared, which lives in
    // this frame; the workers' return values are ignored.
    for (auto& worker : workers) (void)worker.join();
    return std::move(shared.slots);
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
