#pragma once

// Which of a provider's applications run now. The cleaner captures the running-process index once
// per preview or run and asks it with the inventory's executable-name test, the one every running
// process check uses; the capture is a seam so that tests can stand in a fixed process list.

#include <string>
#include <vector>

#include "core/applications/running_process_index.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"

namespace sorrelbay::core::cleanup::ai_models {

using applications::RunningProcessCapture;
using applications::RunningProcessIndex;

// The provider's process names that run, in table order, each written as in the table.
std::vector<std::string> running_provider_processes(const RunningProcessIndex& index, const AiModelProvider& provider);

}  // namespace sorrelbay::core::cleanup::ai_models
