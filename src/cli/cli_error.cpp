/*
 * Converts core and I/O failures into the front end's error record, keeping each message and
 * choosing the process exit code from the error.
 */
#include "cli/cli_error.hpp"

namespace sorrelbay::cli {

CliError cli_error_from_core_error(core::CoreError error) {
    const std::uint8_t exit_code = core::exit_code_for_core_error_code(error.code);
    return CliError{std::move(error.message), exit_code};
}

CliError cli_error_from_io_error(const platform::IoError& error) {
    const bool permission_denied = error.kind() == platform::IoErrorKind::PermissionDenied;
    return CliError{error.display(), permission_denied ? kExitPathSafety : kExitFailure};
}

}  // namespace sorrelbay::cli
