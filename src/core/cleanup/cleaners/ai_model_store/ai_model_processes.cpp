/*
 * Returns which of a provider's process names are running, copying them into strings for the
 * shared running-executable filter.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_processes.hpp"

namespace sorrelbay::core::cleanup::ai_models {

std::vector<std::string> running_provider_processes(const RunningProcessIndex& index, const AiModelProvider& provider) {
    const std::vector<std::string> names(provider.process_names.begin(), provider.process_names.end());
    return applications::filter_running_executables(index, names);
}

}  // namespace sorrelbay::core::cleanup::ai_models
