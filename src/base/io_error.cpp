/*
 * Builds IoError values and maps error codes to kinds and kind names. from_os_code takes the kind
 * and the message from the platform hooks io_error_kind_from_native_code and
 * system_message_for_code. last_os_error passes it the thread's last native code, so it must run
 * before another system call can overwrite that code. from_kind and from_parts set the fields
 * directly, and the NUL helpers give every path-taking call one shared rejection error.
 */
#include "base/io_error.hpp"

#include <array>

namespace sorrelbay::platform {

namespace {

// Indexed by IoErrorKind's numeric value, so the names must stay in the enum's order with exactly
// kIoErrorKindCount entries; more initializers fail to compile, while fewer would leave empty
// names at the end.
constexpr std::array<std::string_view, kIoErrorKindCount> kKindNames = {
    "NotFound",          "PermissionDenied",   "ConnectionRefused",
    "ConnectionReset",   "HostUnreachable",    "NetworkUnreachable",
    "ConnectionAborted", "NotConnected",       "AddrInUse",
    "AddrNotAvailable",  "NetworkDown",        "BrokenPipe",
    "AlreadyExists",     "WouldBlock",         "NotADirectory",
    "IsADirectory",      "DirectoryNotEmpty",  "ReadOnlyFilesystem",
    "FilesystemLoop",    "StaleNetworkFileHandle", "InvalidInput",
    "InvalidData",       "TimedOut",           "WriteZero",
    "StorageFull",       "NotSeekable",        "QuotaExceeded",
    "FileTooLarge",      "ResourceBusy",       "ExecutableFileBusy",
    "Deadlock",          "CrossesDevices",     "TooManyLinks",
    "InvalidFilename",   "ArgumentListTooLong", "Interrupted",
    "Unsupported",       "UnexpectedEof",      "OutOfMemory",
    "InProgress",        "Other",              "Uncategorized",
};

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    // A value outside the table, which only a cast can produce, prints as Uncategorized instead of
    // reading past the array.
    return index < kKindNames.size() ? kKindNames[index] : std::string_view("Uncategorized");
}

IoErrorKind io_error_kind_from_windows_code(std::uint32_t code) noexcept {
    using K = IoErrorKind;
    // Several codes share one kind, and any code not listed, including 0, falls to Uncategorized.
    switch (code) {
        case 2: case 3: case 15: case 53: case 67: return K::NotFound;
        case 5: case 10013: return K::PermissionDenied;
        case 8: case 14: return K::OutOfMemory;
        case 17: return K::CrossesDevices;
        case 19: return K::ReadOnlyFilesystem;
        case 39: case 112: return K::StorageFull;
        case 80: case 183: return K::AlreadyExists;
        case 87: case 10022: return K::InvalidInput;
        case 109: case 232: return K::BrokenPipe;
        case 120: return K::Unsupported;
        case 121: case 258: case 594: case 995: case 1053: case 1121: case 1460: case 5910:
        case 7012: case 7040: case 8014: case 8226: case 9705: case 10060: case 13805:
        case 15402: case 15403:
            return K::TimedOut;
        case 123: case 161: case 206: return K::InvalidFilename;
        case 132: return K::NotSeekable;
        case 145: return K::DirectoryNotEmpty;
        case 170: return K::ResourceBusy;
        case 223: return K::FileTooLarge;
        case 267: return K::NotADirectory;
        case 336: return K::IsADirectory;
        case 1131: return K::Deadlock;
        case 1142: return K::TooManyLinks;
        case 1231: case 10051: return K::NetworkUnreachable;
        case 1232: case 10065: return K::HostUnreachable;
        case 1295: case 10069: return K::QuotaExceeded;
        case 1921: return K::FilesystemLoop;
        case 10035: return K::WouldBlock;
        case 10048: return K::AddrInUse;
        case 10049: return K::AddrNotAvailable;
        case 10050: return K::NetworkDown;
        case 10053: return K::ConnectionAborted;
        case 10054: return K::ConnectionReset;
        case 10057: return K::NotConnected;
        case 10061: return K::ConnectionRefused;
        default: return K::Uncategorized;
    }
}

IoError IoError::from_os_code(std::int32_t code) {
    IoError e;
    e.kind_ = io_error_kind_from_native_code(code);
    e.os_code_ = code;
    // For code 5 the display is the system's message for 5 followed by " (os error 5)".
    e.display_ = system_message_for_code(code) + " (os error " + std::to_string(code) + ")";
    return e;
}

IoError IoError::last_os_error() { return from_os_code(last_native_error_code()); }

IoError IoError::from_kind(IoErrorKind kind, std::string message) {
    IoError e;
    e.kind_ = kind;
    // No OS code is set, so os_code() stays empty.
    e.display_ = std::move(message);
    return e;
}

IoError IoError::from_parts(IoErrorKind kind, std::optional<std::int32_t> os_code, std::string display) {
    IoError e;
    e.kind_ = kind;
    e.os_code_ = os_code;
    e.display_ = std::move(display);
    return e;
}

std::string optional_os_code_text(std::optional<std::int32_t> code) {
    // An absent code prints as "None"; code 13 prints as "Some(13)".
    if (!code) return "None";
    return "Some(" + std::to_string(*code) + ")";
}

bool contains_nul(const std::filesystem::path& path) noexcept {
    using Unit = std::filesystem::path::value_type;
    // Searches the native string for a zero unit of the platform's character type (char on Linux,
    // wchar_t on Windows). The native string holds no terminator, so any NUL found, even the first
    // unit, is inside the path.
    return path.native().find(Unit{}) != std::filesystem::path::string_type::npos;
}

IoError path_contains_nul_error() { return IoError::from_kind(IoErrorKind::InvalidInput, std::string(kPathContainsNul)); }

}  // namespace sorrelbay::platform
