/*
 * Checks how core errors and I/O errors become CLI errors that carry an exit code and the original
 * message unchanged. Each core error class maps to a fixed code. An I/O error gives 6 only when
 * its kind is permission denied and 3 otherwise. Windows error numbers are first turned into a
 * kind by the platform mapping.
 */
#include "cli/cli_error.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::cli {
namespace {

TEST(CliErrorTest, CoreErrorClassesMapToTheirExitCodes) {
    using core::CoreErrorCode;
    // Invalid request, unavailable, history failure and platform failure all share 3; conflict
    // gives 5, access denied 6 and cancelled 7.
    const std::pair<CoreErrorCode, std::uint8_t> cases[] = {
        {CoreErrorCode::InvalidRequest, 3}, {CoreErrorCode::Conflict, 5},       {CoreErrorCode::Cancelled, 7},
        {CoreErrorCode::Unavailable, 3},    {CoreErrorCode::AccessDenied, 6},   {CoreErrorCode::HistoryFailure, 3},
        {CoreErrorCode::PlatformFailure, 3},
    };
    for (const auto& [code, exit_code] : cases) {
        const CliError error = cli_error_from_core_error(core::CoreError("operation cancelled", code));
        EXPECT_EQ(error.exit_code, exit_code) << static_cast<int>(code);
        EXPECT_EQ(error.message, "operation cancelled");
    }
}

TEST(CliErrorTest, IoErrorsAreSixOnlyForPermissionDenied) {
    const auto denied = cli_error_from_io_error(
        platform::IoError::from_parts(platform::IoErrorKind::PermissionDenied, 5, "Access is denied. (os error 5)"));
    EXPECT_EQ(denied.exit_code, 6);
    EXPECT_EQ(denied.message, "Access is denied. (os error 5)");

    const auto invalid = cli_error_from_io_error(
        platform::IoError::from_kind(platform::IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
    EXPECT_EQ(invalid.exit_code, 3);
    EXPECT_EQ(invalid.message, "stream did not contain valid UTF-8");

    // A broken pipe still falls to the general 3 even though it carries an OS error number.
    EXPECT_EQ(cli_error_from_io_error(platform::IoError::from_parts(platform::IoErrorKind::BrokenPipe, 232, "x")).exit_code, 3);
}

TEST(CliErrorTest, WindowsAccessDeniedCodesCountAsPermissionDenied) {
    // Both numbers go through the platform kind mapping first, so the exit code of 6 depends on
    // that mapping yielding permission denied.
    for (const std::uint32_t code : {5u, 10013u}) {
        const auto kind = platform::io_error_kind_from_windows_code(code);
        EXPECT_EQ(cli_error_from_io_error(platform::IoError::from_parts(kind, static_cast<std::int32_t>(code), "x")).exit_code, 6);
    }
}

}  // namespace
}  // namespace sorrelbay::cli
