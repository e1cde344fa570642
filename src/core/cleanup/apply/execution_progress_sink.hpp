#pragma once

// The apply's progress receiver.

#include <optional>
#include <string>

#include "core/cleanup/apply/execution_result.hpp"

namespace sorrelbay::core::cleanup {

// Calls arrive one at a time from the cleanup service's thread. The label is the current rule's
// identifier in words (rule_id_to_words), absent when the report names no current rule.
class ExecutionProgressSink {
public:
    virtual ~ExecutionProgressSink() = default;
    virtual void report(ExecutionProgress progress, std::optional<std::string> label) = 0;
};

}  // namespace sorrelbay::core::cleanup
