#pragma once

// Finding the Git program for the tracked-files check: "git.exe" on windows, "git" on linux, in
// the absolute directories of PATH, pinned by file identity so the runner can check it is still
// the same file when it starts it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/command/file_identity.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// The first startable program of that name in the absolute entries of the search path text;
// relative entries (".", empty) are passed over, so no program is picked up from wherever the
// process happens to run.
std::optional<platform::FileIdentity> find_program_on_search_path(std::u8string_view search_path,
                                                                  std::string_view program_name);

std::optional<platform::FileIdentity> resolve_git_executable();

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
