#pragma once

// A scripted stand-in for rustup behind the runner seam, and small helpers shared by the Rust
// toolchain cleaner tests. Nothing here starts a process.

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/rust_toolchains.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains::test_support {

using platform::ControlledCommand;
using platform::ControlledCommandError;
using platform::ControlledCommandOutput;
using RunOutcome = Result<ControlledCommandOutput, ControlledCommandError>;

inline RunOutcome exited(std::int32_t code, std::string stdout_data = {}) {
    ControlledCommandOutput output;
    output.exit_code = code;
    output.stdout_data = std::move(stdout_data);
    return output;
}

inline RunOutcome ran(std::string stdout_data) { return exited(0, std::move(stdout_data)); }

inline RunOutcome runner_error(ControlledCommandError error) { return Unexpected(error); }

// An absolute path on the build target.
inline std::filesystem::path abs_path(const std::string& tail) {
#if defined(_WIN32)
    return std::filesystem::path("C:\\tc\\" + tail);
#else
    return std::filesystem::path("/tc/" + tail);
#endif
}

inline std::string abs_text(const std::string& tail) { return abs_path(tail).string(); }

// Answers by command identifier, in order; the last answer of an identifier repeats. Records every
// command it was given.
class ScriptedRustup {
public:
    void on(const std::string& command_id, RunOutcome outcome) { script_[command_id].push_back(std::move(outcome)); }

    RustupCommandRunner runner() {
        return [this](const ControlledCommand& command) -> RunOutcome {
            calls.push_back(command);
            if (before_run) before_run(command);
            auto found = script_.find(command.command_id);
            if (found == script_.end() || found->second.empty()) return exited(127);
            auto& queue = found->second;
            RunOutcome outcome = queue.front();
            if (queue.size() > 1) queue.pop_front();
            return outcome;
        };
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.command_id);
        return out;
    }

    std::vector<ControlledCommand> calls;
    std::function<void(const ControlledCommand&)> before_run;

private:
    std::map<std::string, std::deque<RunOutcome>> script_;
};

// A toolchain line of "toolchain list -v".
inline std::string toolchain_line(const std::string& name, const std::string& flags = {}) {
    return name + (flags.empty() ? "" : " (" + flags + ")") + " " + abs_text(name) + "\n";
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains::test_support
