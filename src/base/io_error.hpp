#pragma once

// The failure of a system call, classified into the fixed kind vocabulary that messages and log
// lines print by name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelbay::platform {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    InProgress,
    Other,
    Uncategorized,
};

inline constexpr std::size_t kIoErrorKindCount = 42;

std::string_view io_error_kind_name(IoErrorKind kind) noexcept;

// Kind of a Windows or socket error code; codes the table does not list are Uncategorized.
// Pure, so both targets test it.
IoErrorKind io_error_kind_from_windows_code(std::uint32_t code) noexcept;

class IoError {
public:
    IoError() = default;

    // A failed system call with its OS code; the kind comes from the code and the display text is
    // the system's message followed by " (os error N)".
    static IoError from_os_code(std::int32_t code);
    // The error the calling thread's last failed system call left behind (GetLastError / errno).
    static IoError last_os_error();
    // An error of the program's own: no code, the message is the display text.
    static IoError from_kind(IoErrorKind kind, std::string message);
    // Built from parts, for tests and for codes whose message was already fetched.
    static IoError from_parts(IoErrorKind kind, std::optional<std::int32_t> os_code, std::string display);

    IoErrorKind kind() const noexcept { return kind_; }
    std::optional<std::int32_t> os_code() const noexcept { return os_code_; }
    const std::string& display() const noexcept { return display_; }

private:
    IoErrorKind kind_ = IoErrorKind::Other;
    std::optional<std::int32_t> os_code_;
    std::string display_;
};

// Every call that creates, opens, moves or deletes refuses a path with an interior NUL before the
// system sees it, with this one error.
inline constexpr std::string_view kPathContainsNul = "path contains a NUL character";
bool contains_nul(const std::filesystem::path& path) noexcept;
IoError path_contains_nul_error();

// "None", or "Some(N)": how log values and messages write an optional system code.
std::string optional_os_code_text(std::optional<std::int32_t> code);

// Platform pieces behind IoError: the kind of a native code and the system's message for it.
IoErrorKind io_error_kind_from_native_code(std::int32_t code) noexcept;
std::string system_message_for_code(std::int32_t code);
std::int32_t last_native_error_code() noexcept;

}  // namespace sorrelbay::platform
