#pragma once

// A coding assistant keeps its own Git worktree checkouts and may write into them at any moment.
// When previewed artifact directories of a rule lie inside such a checkout, the rule's scan row
// says so: the assistant's writer processes must be closed first, or, when it could not be found
// out whether they run, those sources are not counted as safely selectable.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/codex_worktrees.hpp"
#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct CodexGuardCandidate {
    std::filesystem::path path;
    // The assistant's checkout holding the candidate, when it lies in one.
    std::optional<std::filesystem::path> codex_checkout;
};

// The outcome of looking for the assistant's writer processes.
struct CodexWriterProcessCheck {
    enum class State : std::uint8_t { notRun, failed, checked };
    State state = State::notRun;
    // Checked: the running writer processes (empty when none runs).
    std::vector<std::string> process_names;
};

// The first checkout (in list order) that holds the path.
std::optional<std::filesystem::path> find_checkout_holding(const std::filesystem::path& path,
                                                           std::span<const std::filesystem::path> checkouts);

// Asks once which of the assistant's writer applications run; a failed process snapshot is a
// failed check, never an empty list.
CodexWriterProcessCheck check_codex_writer_processes();
CodexWriterProcessCheck check_codex_writer_processes(const codex_worktrees::RunningProcessCapture& capture);

// Adjusts the row in place; leaves it untouched (and logs nothing) when no candidate lies in a
// checkout or the assistant is known not to run.
void guard_codex_worktree_sources(RuleScanResult& row, std::span<const CodexGuardCandidate> candidates,
                                  const CodexWriterProcessCheck& writer_check);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
