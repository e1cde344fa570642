#pragma once

// The places that rule root templates resolve against: environment variables read as paths, the
// temporary directory and the account's home directory. Every call asks the system afresh.

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorrelbay::platform {

// The variable's value as a path, exactly as set (possibly empty or relative); none when unset.
// Windows reads the wide environment, so any UTF-16 value survives.
std::optional<std::filesystem::path> read_environment_path(std::string_view name);

// The temporary directory. Windows: the system's temporary-path query. Linux: TMPDIR when it holds
// an absolute path, else /tmp. Cannot fail.
std::filesystem::path temporary_directory();

// The current account's home directory from the password database; none on windows and when the
// database has no usable entry.
std::optional<std::filesystem::path> account_home_directory();

}  // namespace sorrelbay::platform
