/*
 * Runs the cleaner group preview on one background thread and hands its rows to the caller. The
 * worker and the thread share a reference-counted Shared block: the thread writes rows or sets
 * faulted, and stop() raises the stop flag that the thread's cancellation callback polls. join()
 * waits for the thread and returns its rows, or the special cleaner registry's rows when the
 * thread never started or faulted. The destructor calls stop(), so a worker that is never joined
 * is cancelled and waited for.
 */
#include "core/cleanup/scan/cleaner_preview_worker.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "base/logger.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/thread_name.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"
#include "base/elapsed_ms.hpp"

namespace sorrelbay::core::cleanup {

namespace {

void log_preview_failed(std::string_view reason) {
    SORRELBAY_LOG(log::Level::Warn, kScanTarget, log::Event("cleanup_cleaner_preview_failed").raw("reason", reason).text());
}

}  // namespace

// shared_ is allocated even for an inactive worker, so stop() and join() never meet a null block.
CleanerPreviewWorker::CleanerPreviewWorker(bool active, std::chrono::steady_clock::time_point started)
    : shared_(std::make_shared<Shared>()), started_(started), active_(active) {}

// No thread is ever started, so join() returns empty rows and stop() returns at once.
CleanerPreviewWorker CleanerPreviewWorker::inactive() { return CleanerPreviewWorker(false, std::chrono::steady_clock::now()); }

CleanerPreviewWorker CleanerPreviewWorker::spawn(CleanerPreviewInputs inputs) {
    // The default preview is preview_cleaner_groups; the second overload takes any callable in its
    // place.
    return spawn(std::move(inputs), [](const CleanerGroupPreviewInput& input) { return preview_cleaner_groups(input); });
}

CleanerPreviewWorker CleanerPreviewWorker::spawn(CleanerPreviewInputs inputs, CleanerGroupPreview preview) {
    CleanerPreviewWorker worker(true, std::chrono::steady_clock::now());
    try {
        // The thread holds its own reference to the shared block and owns the moved inputs, so
        // input.exclusions points into the lambda's copy, which lives as long as the thread.
        worker.thread_ = std::thread([shared = worker.shared_, inputs = std::move(inputs),
                                      preview = std::move(preview)]() noexcept {
            // The lambda is noexcept, so this catch-all is what turns a failing preview into
            // faulted instead of terminating the process.
            try {
                platform::name_current_thread(kCleanerPreviewThreadName);
                CleanerGroupPreviewInput input;
                input.catalog = inputs.catalog.get();
                input.project_roots = inputs.project_roots;
                input.deep_discovery = inputs.deep_discovery;
                input.exclusions = &inputs.exclusions;
                // Cancellation holds when either the caller's flag or this worker's stop flag is
                // set; a null caller flag counts as not set.
                input.cancellation = [cancel = inputs.cancel, shared] {
                    return (cancel && cancel->load(std::memory_order_acquire)) ||
                           shared->stop.load(std::memory_order_acquire);
                };
                const auto reporter = inputs.reporter;
                // The reporter may be null, and each callback checks it before forwarding.
                input.report_path = [reporter](const std::filesystem::path& path) {
                    if (reporter) reporter->report_current_path(path);
                };
                input.add_measured = [reporter](const std::filesystem::path& path, std::uint64_t files,
                                                std::uint64_t bytes) {
                    if (reporter) reporter->add_scanned_counts(path, files, bytes);
                };
                shared->rows = preview(input);
            } catch (...) {
                shared->faulted = true;
            }
        });
    } catch (const std::system_error& error) {
        SORRELBAY_LOG(log::Level::Warn, kScanTarget,
                      log::Event("cleanup_cleaner_preview_failed")
                          .raw("reason", "workerSpawnFailed")
                          .field("error", std::string(error.what()))
                          .text());
    }
    // The worker's elapsed time is counted from here, after the thread has been started, not from
    // the constructor.
    worker.started_ = std::chrono::steady_clock::now();
    return worker;
}

CleanerPreviewJoin CleanerPreviewWorker::join() {
    const auto wait_start = std::chrono::steady_clock::now();
    CleanerPreviewJoin out;
    if (active_) {
        // A thread that is not joinable either never started or was already joined; both give the
        // static rows.
        if (thread_.joinable()) {
            thread_.join();
            // faulted and rows are plain fields, read only after join(), which orders them after
            // everything the thread wrote.
            if (shared_->faulted) {
                log_preview_failed("workerPanicked");
                out.rows = list_special_cleaner_rules();
            } else {
                out.rows = std::move(shared_->rows);
            }
        } else {
            out.rows = list_special_cleaner_rules();
        }
    }
    // worker_elapsed_ms covers the whole life since spawn, while wait_ms covers only the time
    // blocked in this join.
    out.worker_elapsed_ms = util::elapsed_ms_since(started_);
    out.wait_ms = util::elapsed_ms_since(wait_start);
    return out;
}

// Any rows the thread produces are discarded here; only a fault is logged.
void CleanerPreviewWorker::stop() {
    if (!thread_.joinable()) return;
    shared_->stop.store(true, std::memory_order_release);
    thread_.join();
    if (shared_->faulted) log_preview_failed("workerPanickedDuringCleanup");
}

// A moved-from worker holds no joinable thread, so its destructor does nothing.
CleanerPreviewWorker::~CleanerPreviewWorker() { stop(); }

}  // namespace sorrelbay::core::cleanup
