/*
 * Checks how Windows error codes map to IoErrorKind, how kinds are named, and what
 * io_error_with_context builds. The message has the fixed form "context: kind=<name>
 * os_code=<Some(n) or None> error=<text>". The kind picks the PlatformErrorCode: PermissionDenied
 * gives AccessDenied, InvalidInput gives InvalidData, and NotFound gives Io.
 */
#include "platform/contracts/platform_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace sorrelbay::platform {
namespace {

TEST(IoErrorKind, WindowsCodeTable) {
    // Each row pairs a Windows code with the expected kind name. Several codes may share one kind,
    // and the last three rows expect Uncategorized.
    const std::pair<std::uint32_t, std::string_view> rows[] = {
        {2, "NotFound"},        {3, "NotFound"},          {5, "PermissionDenied"}, {10013, "PermissionDenied"},
        {8, "OutOfMemory"},     {17, "CrossesDevices"},   {19, "ReadOnlyFilesystem"}, {112, "StorageFull"},
        {183, "AlreadyExists"}, {87, "InvalidInput"},     {232, "BrokenPipe"},     {120, "Unsupported"},
        {258, "TimedOut"},      {15403, "TimedOut"},      {206, "InvalidFilename"}, {132, "NotSeekable"},
        {145, "DirectoryNotEmpty"}, {170, "ResourceBusy"}, {223, "FileTooLarge"},  {267, "NotADirectory"},
        {336, "IsADirectory"},  {1131, "Deadlock"},       {1142, "TooManyLinks"},  {1231, "NetworkUnreachable"},
        {10065, "HostUnreachable"}, {1295, "QuotaExceeded"}, {1921, "FilesystemLoop"}, {10035, "WouldBlock"},
        {10048, "AddrInUse"},   {10049, "AddrNotAvailable"}, {10050, "NetworkDown"}, {10053, "ConnectionAborted"},
        {10054, "ConnectionReset"}, {10057, "NotConnected"}, {10061, "ConnectionRefused"},
        // Not listed: Uncategorized, among them the sharing and lock violations.
        {1, "Uncategorized"},   {32, "Uncategorized"},    {33, "Uncategorized"},
    };
    for (const auto& [code, name] : rows) {
        EXPECT_EQ(io_error_kind_name(io_error_kind_from_windows_code(code)), name) << code;
    }
}

TEST(IoErrorWithContext, MessageFormAndCode) {
    // Arguments are the kind, the OS code and the message text, and the message is kept as given.
    const IoError missing = IoError::from_parts(IoErrorKind::NotFound, 2, "The system cannot find the file specified. (os error 2)");
    const PlatformError e = io_error_with_context("canonicalize path", missing);
    EXPECT_EQ(e.message,
              "canonicalize path: kind=NotFound os_code=Some(2) error=The system cannot find the file specified. "
              "(os error 2)");
    EXPECT_EQ(e.code, PlatformErrorCode::Io);
    // Converting an I/O error alone does not mark a mutation as possible.
    EXPECT_FALSE(e.mutation_possible);

    EXPECT_EQ(io_error_with_context("x", IoError::from_kind(IoErrorKind::PermissionDenied, "denied")).code,
              PlatformErrorCode::AccessDenied);
    EXPECT_EQ(io_error_with_context("x", IoError::from_kind(IoErrorKind::InvalidInput, "bad")).code,
              PlatformErrorCode::InvalidData);
    // With no OS code the field prints None.
    EXPECT_EQ(io_error_with_context("x", IoError::from_kind(IoErrorKind::InvalidData, "bad")).message,
              "x: kind=InvalidData os_code=None error=bad");
}

// Uses the platform's own codes, errno values on POSIX, and checks only the prefix and the suffix,
// since the system's message text varies.
TEST(IoErrorWithContext, RealSystemErrorKeepsTheSameForm) {
#if defined(_WIN32)
    const std::int32_t not_found = 2;
    const std::int32_t denied = 5;
#else
    const std::int32_t not_found = ENOENT;
    const std::int32_t denied = EACCES;
#endif
    const PlatformError e = io_error_with_context("open history", IoError::from_os_code(not_found));
    const std::string prefix = "open history: kind=NotFound os_code=Some(" + std::to_string(not_found) + ") error=";
    ASSERT_EQ(e.message.substr(0, prefix.size()), prefix);
    const std::string suffix = " (os error " + std::to_string(not_found) + ")";
    // Makes sure the message is long enough, so the offset of the suffix substr cannot wrap
    // around.
    ASSERT_GE(e.message.size(), prefix.size() + suffix.size());
    EXPECT_EQ(e.message.substr(e.message.size() - suffix.size()), suffix);
    EXPECT_EQ(e.code, PlatformErrorCode::Io);
    EXPECT_EQ(io_error_with_context("x", IoError::from_os_code(denied)).code, PlatformErrorCode::AccessDenied);
}

TEST(IoErrorKind, NamesInFixedOrder) {
    EXPECT_EQ(io_error_kind_name(IoErrorKind::NotFound), "NotFound");
    EXPECT_EQ(io_error_kind_name(IoErrorKind::StaleNetworkFileHandle), "StaleNetworkFileHandle");
    EXPECT_EQ(io_error_kind_name(IoErrorKind::Uncategorized), "Uncategorized");
    // Fixing Uncategorized at 41 makes any insertion or reordering of kinds before it fail here.
    EXPECT_EQ(static_cast<int>(IoErrorKind::Uncategorized), 41);
    EXPECT_EQ(optional_os_code_text(std::nullopt), "None");
    EXPECT_EQ(optional_os_code_text(5), "Some(5)");
}

}  // namespace
}  // namespace sorrelbay::platform
