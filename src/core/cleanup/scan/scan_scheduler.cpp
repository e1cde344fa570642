/*
 * Measures a plan's root tasks on worker threads and merges their results on the calling thread.
 * The caller first records, per task, the distinct rules active in it and, per rule, how many
 * tasks still involve it. Each worker claims task indices from one shared atomic counter and sends
 * each measurement through a bounded channel. The caller merges arrivals in arrival order, drops a
 * rule's hard-link state after its last task, and reports that rule's step. After every worker is
 * joined, a worker fault is checked first, then cancellation, then whether every task completed.
 */
#include "core/cleanup/scan/scan_scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/cleanup/scan/scan_worker_plan.hpp"
#include "core/cleanup/scan/task_result_channel.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/thread_name.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"

namespace sorrelbay::core::cleanup {

namespace {

using ResultChannel = BoundedChannel<TaskMeasurement>;

// Joins every started worker, first telling them that nobody receives any more, so that a merge
// left by an exception never leaves a worker blocked in its send.
class ScopedWorkers {
public:
    explicit ScopedWorkers(ResultChannel& channel) : channel_(channel) {}
    // Closing the receiver first wakes any worker blocked in send with false, so the join below
    // cannot wait on a worker stuck on a full channel.
    ~ScopedWorkers() {
        if (!joined_) {
            channel_.close_receiver();
            join_all();
        }
    }
    ScopedWorkers(const ScopedWorkers&) = delete;
    ScopedWorkers& operator=(const ScopedWorkers&) = delete;

    std::vector<std::thread>& threads() { return threads_; }

    // After a normal merge the channel is already drained and every sender released, so joining
    // needs no close; joined_ then stops the destructor from closing the channel.
    void join_all() {
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        joined_ = true;
    }

private:
    ResultChannel& channel_;
    std::vector<std::thread> threads_;
    bool joined_ = false;
};

// Workers hold these references only while they run, and run_scan_scheduler joins them before its
// locals go out of scope; next_task is the one counter through which all workers claim task
// indices.
struct WorkerShared {
    const rules::ScanPlan& plan;
    ScanProgressReporter& reporter;
    const std::atomic<bool>& cancel;
    const TaskMeasureFunction& measure;
    ResultChannel& channel;
    std::atomic<std::size_t> next_task{0};
};

// Exceptions never escape: a throw from naming, reporting, measuring or sending only sets this
// worker's own fault flag. SenderRelease releases the sender on every exit path, so the receiver's
// loop ends once all workers are done.
void run_scan_worker(WorkerShared& shared, std::atomic<bool>& faulted) noexcept {
    struct SenderRelease {
        ResultChannel& channel;
        ~SenderRelease() { channel.release_sender(); }
    } release{shared.channel};
    try {
        platform::name_current_thread(kScanWorkerThreadName);
        const std::size_t task_count = shared.plan.root_tasks.size();
        // Cancellation is checked only between tasks here; a task already being measured runs
        // until measure returns.
        while (!shared.cancel.load(std::memory_order_acquire)) {
            // Relaxed order is enough because fetch_add alone guarantees each index goes to
            // exactly one worker; indices past the end just end the loop.
            const std::size_t index = shared.next_task.fetch_add(1, std::memory_order_relaxed);
            if (index >= task_count) break;
            const auto started = std::chrono::steady_clock::now();
            shared.reporter.report_current_path(shared.plan.root_tasks[index].root);
            TaskMeasurement measurement;
            measurement.task_index = index;
            shared.measure(index, measurement.maps);
            const auto elapsed = std::chrono::steady_clock::now() - started;
            measurement.elapsed_ms =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
            // A failed send means the receiver closed the channel, so the measurement is dropped
            // and the worker stops claiming tasks.
            if (!shared.channel.send(std::move(measurement))) break;
        }
    } catch (...) {
        faulted.store(true, std::memory_order_release);
    }
}

}  // namespace

// Everything except aggregate is captured by reference, so the plan, reporter, cancel flag,
// exclusions and file system must outlive the returned function.
TaskMeasureFunction root_task_measure(const rules::ScanPlan& plan, ScanProgressReporter& reporter,
                                      const std::atomic<bool>& cancel, const CleanupExclusions& exclusions,
                                      platform::DeletionFileSystem& fs, CleanupAggregateFunction aggregate) {
    return [&plan, &reporter, &cancel, &exclusions, &fs, aggregate = std::move(aggregate)](std::size_t task_index,
                                                                                          TaskMaps& maps) {
        const MeasurementContext context{plan.root_tasks[task_index], plan.rules, reporter, cancel, exclusions, fs,
                                         aggregate};
        aggregate_directory_totals(context, maps);
    };
}

// Uses the platform's deletion file system and aggregate, then runs the general overload below.
Result<ScanMeasurements, std::string> run_scan_scheduler(const rules::ScanPlan& plan, ScanProgressReporter& reporter,
                                                         const util::CancelFlag& cancel, std::uint64_t worker_count,
                                                         const CleanupExclusions& exclusions) {
    const auto measure = root_task_measure(plan, reporter, *cancel, exclusions, platform::system_deletion_file_system(),
                                           platform_cleanup_aggregate());
    return run_scan_scheduler(plan, reporter, cancel, worker_count, measure);
}

Result<ScanMeasurements, std::string> run_scan_scheduler(const rules::ScanPlan& plan, ScanProgressReporter& reporter,
                                                         const util::CancelFlag& cancel, std::uint64_t worker_count,
                                                         const TaskMeasureFunction& measure) {
    const std::size_t rule_count = plan.rules.size();
    const std::size_t task_count = plan.root_tasks.size();
    // Zeroed per rule, so an empty plan returns all-zero measurements without starting a thread.
    ScanMeasurements measurements = ScanMeasurements::zeroed(rule_count);
    if (task_count == 0) return measurements;

    // Per rule: its hard-linked files met so far at some of their links, until its last task.
    std::vector<LinkedFileMap> linked_files(rule_count);
    // Per rule: the tasks it has an activation in, and how many of those are still outstanding.
    std::vector<std::uint64_t> remaining(rule_count, 0);
    // Each task lists a rule at most once, and out-of-range rule indices are skipped. Example:
    // rule 2 active twice in task 0 and once in task 3 gives remaining[2] = 2.
    std::vector<std::vector<std::uint64_t>> task_rules(task_count);
    for (std::size_t t = 0; t < task_count; ++t) {
        for (const auto& activation : plan.root_tasks[t].activations) {
            auto& rules_of_task = task_rules[t];
            if (activation.rule_index >= rule_count) continue;
            if (std::find(rules_of_task.begin(), rules_of_task.end(), activation.rule_index) != rules_of_task.end()) {
                continue;
            }
            rules_of_task.push_back(activation.rule_index);
            ++remaining[activation.rule_index];
        }
    }

    // Never more workers than tasks, nor than the four any plan allows.
    const std::size_t workers = static_cast<std::size_t>(
        std::min<std::uint64_t>({task_count, std::max<std::uint64_t>(worker_count, 1), kMaxScanWorkers}));
    // Capacity equals the worker count, so at most that many finished measurements wait unmerged.
    ResultChannel channel(workers);
    WorkerShared shared{plan, reporter, *cancel, measure, channel};
    // One flag per worker, written only by that worker and read after the join.
    std::unique_ptr<std::atomic<bool>[]> faults(new std::atomic<bool>[workers]);
    for (std::size_t i = 0; i < workers; ++i) faults[i].store(false);

    std::size_t completed = 0;
    std::size_t started = 0;
    {
        channel.add_sender();  // the scheduler's own end, released once the workers hold theirs
        ScopedWorkers scope(channel);
        for (std::size_t i = 0; i < workers; ++i) {
            // Added before the thread starts so the worker's release at exit has a matching add;
            // if creating the thread throws, the add is undone and no further workers are started.
            channel.add_sender();
            try {
                scope.threads().emplace_back(
                    [&shared, &faults, i] { run_scan_worker(shared, faults[i]); });
                ++started;
            } catch (...) {
                channel.release_sender();
                break;
            }
        }
        // From here the sender count equals the live workers, so receive returns none only after
        // all of them have exited.
        channel.release_sender();
        // Returning here runs the ScopedWorkers destructor, which has no threads to join.
        if (started == 0) return Unexpected(std::string(kScanWorkerStartFailed));

        // Only this thread touches measurements, linked_files and remaining, so the merge needs no
        // locking.
        while (auto received = channel.receive()) {
            ++completed;
            const std::size_t task_index = received->task_index;
            auto& maps = received->maps;
            for (const auto& [rule, totals] : maps.totals) {
                if (rule < rule_count) measurements.totals[rule].add(totals);
            }
            for (const auto& [rule, sources] : maps.sources) {
                if (rule < rule_count) merge_source_map(measurements.sources[rule], sources);
            }
            // Hard-linked files are merged against the rule's running totals and sources so that a
            // file met through links in several tasks is handled across all of them.
            for (auto& [rule, linked] : maps.linked_files) {
                if (rule < rule_count) {
                    merge_linked_files(linked_files[rule], std::move(linked), measurements.totals[rule],
                                       measurements.sources[rule]);
                }
            }
            for (const auto& [rule, directories] : maps.empty_directories) {
                if (rule < rule_count) {
                    merge_empty_directory_map(measurements.empty_directories[rule], directories,
                                              measurements.totals[rule]);
                }
            }
            // A task index outside the plan still has its maps merged but touches no rule's
            // bookkeeping.
            if (task_index >= task_count) continue;
            for (const std::uint64_t rule : task_rules[task_index]) {
                util::saturating_accumulate(measurements.elapsed_ms[rule], received->elapsed_ms);
                const std::uint64_t before = remaining[rule];
                // Decrements, stopping at zero; a before value of 1 or less means this arrival was
                // the rule's last outstanding task.
                remaining[rule] = before > 0 ? before - 1 : 0;
                // No later task involves the rule, so its linked-file state is released.
                if (before <= 1) linked_files[rule] = LinkedFileMap{};
                if (before <= 1 && !cancel->load(std::memory_order_acquire)) {
                    const auto& roots = plan.rules[rule].roots;
                    // The step is reported with the rule's first root, or "/" when it has none,
                    // and its bytes so far; reporting is skipped once cancellation is seen.
                    reporter.complete_step(roots.empty() ? std::filesystem::path("/") : roots.front(),
                                           measurements.totals[rule].bytes);
                }
            }
        }
        // A normal join, which sets joined_ so the scope's destructor does not close the channel.
        scope.join_all();
    }

    // Only started workers have flags worth reading; a fault outranks cancellation and
    // incompleteness.
    for (std::size_t i = 0; i < started; ++i) {
        if (faults[i].load(std::memory_order_acquire)) return Unexpected(std::string(kScanWorkerFault));
    }
    const bool cancelled = cancel->load(std::memory_order_acquire);
    if (cancelled) return Unexpected(std::string(kScanCancelled));
    // Example: 5 tasks with 4 merged gives "cleanup scan incomplete: expected 5, completed 4".
    if (completed != task_count) {
        return Unexpected(std::string(kScanIncompletePrefix) + std::to_string(task_count) + ", completed " +
                          std::to_string(completed));
    }
    SORRELBAY_LOG(log::Level::Debug, kScanTarget,
                  log::Event("cleanup_scan_scheduler_finished")
                      .field("worker_count", static_cast<std::uint64_t>(started))
                      .field("task_count", static_cast<std::uint64_t>(task_count))
                      .field("completed_task_count", static_cast<std::uint64_t>(completed))
                      .field("cancelled", cancelled)
                      .text());
    return measurements;
}

}  // namespace sorrelbay::core::cleanup
