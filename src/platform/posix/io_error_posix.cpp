/*
 * Translates errno values into the program's portable error kinds, turns a code into a message
 * text, and reads the current errno. The kind mapping is a fixed switch with a catch-all.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "base/io_error.hpp"

namespace sorrelbay::platform {

// errno values onto the same kinds the Windows codes map to.
IoErrorKind io_error_kind_from_native_code(std::int32_t code) noexcept {
    using K = IoErrorKind;
    // Codes not listed map to Uncategorized. Some kinds take more than one code: EPERM and EACCES
    // both give PermissionDenied, and ENOSYS and EOPNOTSUPP both give Unsupported.
    switch (code) {
        case ENOENT: return K::NotFound;
        case EPERM: case EACCES: return K::PermissionDenied;
        case ECONNREFUSED: return K::ConnectionRefused;
        case ECONNRESET: return K::ConnectionReset;
        case EHOSTUNREACH: return K::HostUnreachable;
        case ENETUNREACH: return K::NetworkUnreachable;
        case ECONNABORTED: return K::ConnectionAborted;
        case ENOTCONN: return K::NotConnected;
        case EADDRINUSE: return K::AddrInUse;
        case EADDRNOTAVAIL: return K::AddrNotAvailable;
        case ENETDOWN: return K::NetworkDown;
        case EPIPE: return K::BrokenPipe;
        case EEXIST: return K::AlreadyExists;
        // Where EWOULDBLOCK shares the value of EAGAIN, as on Linux, this one case covers both.
        case EAGAIN: return K::WouldBlock;
        case ENOTDIR: return K::NotADirectory;
        case EISDIR: return K::IsADirectory;
        case ENOTEMPTY: return K::DirectoryNotEmpty;
        case EROFS: return K::ReadOnlyFilesystem;
        case ELOOP: return K::FilesystemLoop;
        case ESTALE: return K::StaleNetworkFileHandle;
        case EINVAL: return K::InvalidInput;
        case ETIMEDOUT: return K::TimedOut;
        case ENOSPC: return K::StorageFull;
        case ESPIPE: return K::NotSeekable;
        case EDQUOT: return K::QuotaExceeded;
        case EFBIG: return K::FileTooLarge;
        case EBUSY: return K::ResourceBusy;
        case ETXTBSY: return K::ExecutableFileBusy;
        case EDEADLK: return K::Deadlock;
        case EXDEV: return K::CrossesDevices;
        case EMLINK: return K::TooManyLinks;
        // A name that is too long is reported as an invalid file name.
        case ENAMETOOLONG: return K::InvalidFilename;
        case E2BIG: return K::ArgumentListTooLong;
        case EINTR: return K::Interrupted;
        case ENOSYS: case EOPNOTSUPP: return K::Unsupported;
        case ENOMEM: return K::OutOfMemory;
        case EINPROGRESS: return K::InProgress;
        default: return K::Uncategorized;
    }
}

std::string system_message_for_code(std::int32_t code) {
    char buffer[512];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // The buffer is a local array, so the returned text is copied into a string before it goes out
    // of scope; a null pointer gives, for example, "Unknown error 9999".
    return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

// Meaningful only when read straight after the failing call, before anything else can change
// errno.
std::int32_t last_native_error_code() noexcept { return errno; }

}  // namespace sorrelbay::platform
