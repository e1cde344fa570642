#pragma once

// The split of a registered uninstall command line into the program to run and its arguments,
// without a shell, and the expansion of %NAME% references in paths taken from such a command.
// Pure text: positions and lengths are bytes of the UTF-8 text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace sorrelbay::platform::native_uninstall {

inline constexpr std::size_t kUninstallCommandLimit = 32768;

struct UninstallCommandLine {
    // As written: no surrounding quotes, case kept, %NAME% references not expanded. Never empty.
    std::string executable;
    // Trimmed; possibly empty.
    std::string arguments;

    friend bool operator==(const UninstallCommandLine&, const UninstallCommandLine&) = default;
};

// The split, or one reason word: "empty_command", "command_too_long", "control_character",
// "unclosed_quote", "empty_executable", "invalid_argument_boundary", "missing_executable_suffix",
// "unexpected_quote".
Result<UninstallCommandLine, std::string_view> split_uninstall_command(std::string_view command);

struct SuffixOccurrence {
    bool accepted = false;
    std::size_t end = 0;
};

// A four-byte suffix starting at `start` ends the executable when the text ends right after it or
// continues with white space.
SuffixOccurrence is_whitespace_after_suffix(std::string_view text, std::size_t start) noexcept;

// A process environment variable by name, looked up as Windows does (ignoring case); none when it
// is unset or its value is not valid Unicode.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Each %NAME% of a set variable becomes its value, left to right; values are not scanned again.
// An unset variable, an empty name and a percent sign without a partner stay as written.
std::string expand_percent_variables(std::string_view text, const EnvironmentLookup& environment);

}  // namespace sorrelbay::platform::native_uninstall
