#pragma once

// Stand-ins for the command cleaners' tests: a runner that answers with scripted tool runs and
// records what it was asked to start, and a catalog with a fixed tool list.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/command_cleaner.hpp"

namespace sorrelbay::core::cleanup::test {

using RunOutcome = Result<platform::ControlledCommandOutput, platform::ControlledCommandError>;

inline RunOutcome tool_exits(std::string stdout_data, std::int32_t exit_code = 0, std::uint64_t stderr_bytes = 0) {
    platform::ControlledCommandOutput output;
    output.stdout_data = std::move(stdout_data);
    output.exit_code = exit_code;
    output.stderr_bytes = stderr_bytes;
    output.elapsed_ms = 7;
    return output;
}

inline RunOutcome runner_fails(platform::ControlledCommandError error) { return Unexpected(error); }

struct ScriptedRunner {
    ScriptedRunner() = default;
    explicit ScriptedRunner(std::deque<RunOutcome> scripted) : replies(std::move(scripted)) {}

    std::deque<RunOutcome> replies;
    std::vector<std::string> command_ids;
    std::vector<std::vector<std::string>> arguments;

    // Runs past the script end fail as if the tool could not be started.
    CommandRunner runner() {
        return [this](const platform::ControlledCommand& command) -> RunOutcome {
            command_ids.push_back(command.command_id);
            arguments.push_back(command.arguments);
            if (command.cancellation && command.cancellation()) {
                return Unexpected(platform::ControlledCommandError::Cancelled);
            }
            if (replies.empty()) return Unexpected(platform::ControlledCommandError::SpawnFailed);
            RunOutcome next = std::move(replies.front());
            replies.pop_front();
            return next;
        };
    }
};

class FixedToolCatalog final : public ToolCatalog {
public:
    FixedToolCatalog(std::map<std::string, PinnedExecutable> tools, bool complete)
        : tools_(std::move(tools)), complete_(complete) {}

    std::optional<PinnedExecutable> find_tool_executable(std::span<const std::string_view> names) const override {
        for (const auto name : names) {
            const auto found = tools_.find(std::string(name));
            if (found != tools_.end()) return found->second;
        }
        return std::nullopt;
    }
    bool tool_list_complete() const override { return complete_; }

private:
    std::map<std::string, PinnedExecutable> tools_;
    bool complete_;
};

inline PinnedExecutable fake_executable(std::string name) {
    PinnedExecutable executable;
    executable.path = std::filesystem::path("/fake/bin") / name;
    executable.size = 1;
    return executable;
}

}  // namespace sorrelbay::core::cleanup::test
