#pragma once

// Stand-ins for the command cleaners' tests: a runner that answers with scripted tool runs and
// records what it was asked to start, and an application catalog with a fixed tool list.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/command_cleaner.hpp"

namespace sorrelbay::core::cleanup::fakes {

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

// An application catalog that lists these tools and nothing else; `complete` vouches that a tool it
// does not list is absent.
struct FixedToolCatalog : applications::ApplicationInventory {
    FixedToolCatalog(const std::map<std::string, PinnedExecutable>& tools, bool complete)
        : applications::ApplicationInventory(catalog_of(tools, complete)) {}

private:
    static applications::ApplicationInventory catalog_of(const std::map<std::string, PinnedExecutable>& tools,
                                                         bool complete) {
        platform::PlatformApplicationInventory inventory;
        for (const auto& [name, executable] : tools) inventory.tools.push_back({name, executable});
        inventory.tools_complete = complete;
        return applications::build_application_catalog(std::move(inventory), complete);
    }
};

inline PinnedExecutable fake_executable(std::string name) {
    PinnedExecutable executable;
    executable.path = std::filesystem::path("/fake/bin") / name;
    executable.size = 1;
    return executable;
}

}  // namespace sorrelbay::core::cleanup::fakes
