/*
 * Reports which assistant writer applications run now by filtering one process snapshot against
 * the fixed names "Codex" and "ChatGPT". The overload without a capture takes an uncancellable
 * snapshot, and a capture failure's text is returned unchanged.
 */
#include "core/cleanup/cleaners/codex_worktrees.hpp"

namespace sorrelbay::core::cleanup::codex_worktrees {

std::vector<std::string> codex_writer_process_names() { return {"Codex", "ChatGPT"}; }

Result<std::vector<std::string>, std::string> running_codex_writer_processes() {
    return running_codex_writer_processes(applications::capture_running_process_index_uncancellable);
}

Result<std::vector<std::string>, std::string> running_codex_writer_processes(const RunningProcessCapture& capture) {
    auto index = capture();
    if (!index) return Unexpected(std::move(index.error()));
    return applications::filter_running_executables(*index, codex_writer_process_names());
}

}  // namespace sorrelbay::core::cleanup::codex_worktrees
