#pragma once

// Which of a provider's applications run now. The cleaner captures the running processes once per
// preview or run and then asks by application name; the capture is a seam so that tests can stand
// in a fixed process list.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/process_snapshot.hpp"

namespace sorrelbay::core::cleanup::ai_models {

// The names among `names` that run, in their order, each written as given.
using AiModelRunningNames = std::function<std::vector<std::string>(std::span<const std::string_view> names)>;

// One capture of the running processes; the text is the snapshot's failure.
using AiModelProcessCapture = std::function<Result<AiModelRunningNames, std::string>()>;

// The executable name keys of a name or path text: the final component (after the last "/" or
// "\"), trimmed of white space and lower-cased, and that key without a trailing ".exe" or ".app".
std::vector<std::string> executable_name_keys(std::string_view text);

// The name test over one set of processes: a process counts through its name and through the
// ".app" components of its image path.
AiModelRunningNames running_names_of(const std::vector<platform::RunningProcess>& processes);

// The system's process snapshot, taken with a cancellation check that never fires.
AiModelProcessCapture system_ai_model_process_capture();

}  // namespace sorrelbay::core::cleanup::ai_models
