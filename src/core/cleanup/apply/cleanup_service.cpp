/*
 * Builds the production services and runs an apply in two steps over one run plan that lives for
 * the whole call: planning fills the plan in place and any failure there comes back as an error,
 * then the run executes the filled plan and its result is returned as a success. The short
 * overload fixes the command line's inputs, with standard rules on and an operation id taken from
 * the current Unix time, and hands over to the full overload with the default services.
 */
#include "core/cleanup/apply/cleanup_service.hpp"

#include <utility>

#include "core/applications/catalog_capture.hpp"
#include "core/applications/running_process_index.hpp"
#include "core/cleanup/apply/cleanup_run_plan.hpp"
#include "base/unix_time.hpp"

namespace sorrelbay::core::cleanup {

// Each callable forwards to a process-wide implementation. `special_cleaners` stays null, so the
// process registry is used when the registry is looked up.
CleanupServiceServices default_cleanup_service_services() {
    CleanupServiceServices services;
    services.capture_application_catalog = [] { return applications::capture_application_catalog_uncancellable(); };
    services.capture_process_index = [] { return applications::capture_running_process_index_uncancellable(); };
    // The registry is fetched on every call rather than captured once.
    services.is_project_artifact_rule = [](std::string_view id) {
        return special_cleaner_registry().is_project_artifact_rule(id);
    };
    services.now_unix_ms = [] { return util::now_unix_ms(); };
    services.clock = [] { return std::chrono::steady_clock::now(); };
    return services;
}

CoreResult<CleanupExecutionResult> execute_cleanup(CleanupExecutionRequest request, ExecutionProgressSink& progress,
                                                   const util::CancellationCheck& cancelled_before_admission) {
    const auto services = default_cleanup_service_services();
    // The command line's apply: standard rules, nothing of its own besides the request.
    CleanupServiceInputs inputs;
    // For example, if `now_unix_ms` returns 1234, the id is "deep-cleanup-1234".
    inputs.operation_id_text = "deep-cleanup-" + std::to_string(services.now_unix_ms());
    inputs.include_standard_rules = true;
    return execute_cleanup(std::move(request), std::move(inputs), progress, cancelled_before_admission, services);
}

CoreResult<CleanupExecutionResult> execute_cleanup(CleanupExecutionRequest request, CleanupServiceInputs inputs,
                                                   ExecutionProgressSink& progress,
                                                   const util::CancellationCheck& cancelled_before_admission,
                                                   const CleanupServiceServices& services) {
    // Lives for the whole call; its ticket is released as this function returns, after the result
    // is formed.
    CleanupRunPlan plan;
    // The id is copied before `inputs` is moved into the plan, so the plan carries it both at top
    // level and inside `plan.inputs`.
    plan.operation_id_text = inputs.operation_id_text;
    plan.request = std::move(request);
    plan.inputs = std::move(inputs);
    // A planning failure returns before anything on disk is touched. Any ticket the plan holds is
    // released as `plan` goes out of scope on either path.
    if (auto planned = plan_cleanup_run(plan, progress, cancelled_before_admission, services); !planned) {
        return Unexpected(std::move(planned.error()));
    }
    return run_cleanup_plan(plan, services);
}

}  // namespace sorrelbay::core::cleanup
