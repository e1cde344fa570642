#pragma once

// An execution progress sink that keeps every report, for tests of the apply's progress.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/apply/execution_progress_sink.hpp"

namespace sorrelbay::core::cleanup {

class RecordingExecutionSink : public ExecutionProgressSink {
public:
    struct Report {
        ExecutionProgress progress;
        std::optional<std::string> label;
    };

    void report(ExecutionProgress progress, std::optional<std::string> label) override {
        reports.push_back(Report{std::move(progress), std::move(label)});
        if (on_report) on_report(reports.back().progress);
    }

    // "stage:rule" per report, "-" for a report without a rule.
    std::vector<std::string> sequence() const {
        std::vector<std::string> out;
        for (const auto& r : reports) {
            out.push_back(std::string(execution_stage_name(r.progress.stage)) + ":" +
                          r.progress.current_rule_id.value_or("-"));
        }
        return out;
    }

    std::vector<Report> reports;
    // Called after each report is kept.
    std::function<void(const ExecutionProgress&)> on_report;
};

}  // namespace sorrelbay::core::cleanup
