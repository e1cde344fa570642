// Where rustup keeps its toolchains and settings, found the way rustup finds it, so that the
// cleaner can tell a machine where rustup has a home from one where running it would make one.

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "platform/build_target.hpp"
#include "platform/environment_paths.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/known_folders.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_rustup_home(const std::optional<fs::path>& rustup_home_variable,
                                            const std::optional<fs::path>& home_directory) {
    if (rustup_home_variable && !rustup_home_variable->empty()) return *rustup_home_variable;
    if (home_directory && !home_directory->empty()) return *home_directory / ".rustup";
    return std::nullopt;
}

bool rustup_home_exists() {
    // rustup's home directory: USERPROFILE before the profile folder on windows, HOME before the
    // account's entry elsewhere (the profile lookup of the linux build).
    std::optional<fs::path> home = platform::kWindowsTarget ? platform::read_environment_path("USERPROFILE")
                                                            : std::nullopt;
    if (!home || home->empty()) home = platform::known_folder_profile();
    const auto rustup_home = resolve_rustup_home(platform::read_environment_path("RUSTUP_HOME"), home);
    if (!rustup_home) return false;
    const auto facts = platform::read_followed_path_facts(*rustup_home);
    return facts && facts->directory;
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
