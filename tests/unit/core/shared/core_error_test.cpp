/*
 * Checks CoreError: the exit code for each error code, the default fields of a plain error, the
 * conversion from platform errors and the chaining of context text.
 */
#include "core/shared/core_error.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core {
namespace {

using platform::PlatformError;
using platform::PlatformErrorCode;

TEST(CoreError, EachCodeMapsToItsExitCode) {
    // Only Conflict, Cancelled and AccessDenied get their own exit codes, and every other code in
    // the table maps to 3.
    const std::pair<CoreErrorCode, int> table[] = {
        {CoreErrorCode::InvalidRequest, 3}, {CoreErrorCode::Conflict, 5},    {CoreErrorCode::Cancelled, 7},
        {CoreErrorCode::Unavailable, 3},    {CoreErrorCode::AccessDenied, 6}, {CoreErrorCode::HistoryFailure, 3},
        {CoreErrorCode::PlatformFailure, 3},
    };
    for (const auto& [code, exit] : table) {
        EXPECT_EQ(exit_code_for_core_error_code(code), exit) << static_cast<int>(code);
    }
}

TEST(CoreError, TextFormIsTheMessageAlone) {
    // An error built from a message and code alone has mutation_possible false and detail 6.
    const CoreError e("operation cancelled", CoreErrorCode::Cancelled);
    EXPECT_EQ(e.text(), "operation cancelled");
    EXPECT_FALSE(e.mutation_possible);
    EXPECT_EQ(e.detail, 6);
}

TEST(CoreError, PlatformConversionTable) {
    struct Row {
        PlatformErrorCode from;
        CoreErrorCode to;
        std::uint8_t detail;
    };
    // ItemChanged is the only row with detail 2. Every other platform code converts with detail 6,
    // and five of them collapse into PlatformFailure.
    const Row rows[] = {
        {PlatformErrorCode::AccessDenied, CoreErrorCode::AccessDenied, 6},
        {PlatformErrorCode::UserCancelled, CoreErrorCode::Cancelled, 6},
        {PlatformErrorCode::ItemChanged, CoreErrorCode::Unavailable, 2},
        {PlatformErrorCode::InvalidData, CoreErrorCode::PlatformFailure, 6},
        {PlatformErrorCode::InvalidPath, CoreErrorCode::PlatformFailure, 6},
        {PlatformErrorCode::Io, CoreErrorCode::PlatformFailure, 6},
        {PlatformErrorCode::OperationFailed, CoreErrorCode::PlatformFailure, 6},
        {PlatformErrorCode::Unsupported, CoreErrorCode::PlatformFailure, 6},
    };
    for (const auto& row : rows) {
        PlatformError p("some failure: x", row.from);
        // Setting mutation_possible on the source shows that the flag is carried into the
        // converted error along with the message.
        p.mutation_possible = true;
        const CoreError c = core_error_from_platform_error(p);
        EXPECT_EQ(c.code, row.to);
        EXPECT_EQ(c.detail, row.detail);
        EXPECT_TRUE(c.mutation_possible);
        EXPECT_EQ(c.message, "some failure: x");
    }
    // A user cancellation converts to Cancelled and so exits with 7.
    EXPECT_EQ(exit_code_for_core_error_code(
                  core_error_from_platform_error(PlatformError("x", PlatformErrorCode::UserCancelled)).code),
              7);
}

TEST(CoreError, ContextChainsLowerText) {
    // The outer text and the lower error text are joined with a colon and a space.
    const CoreError e = core_error_with_context("failed to open the operation lock", "denied (os error 5)",
                                                CoreErrorCode::Unavailable);
    EXPECT_EQ(e.message, "failed to open the operation lock: denied (os error 5)");
    EXPECT_EQ(e.code, CoreErrorCode::Unavailable);
}

}  // namespace
}  // namespace sorrelbay::core
