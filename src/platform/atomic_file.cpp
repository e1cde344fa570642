/*
 * Turns a bounded file read into its bytes or an IoError. A read error passes through unchanged, a
 * non-regular file becomes InvalidInput, and an oversized file becomes FileTooLarge.
 */
#include "platform/atomic_file.hpp"

namespace sorrelbay::platform {

Result<std::string, IoError> bytes_of_bounded_read(Result<BoundedFileRead, IoError> read) {
    if (!read) return Unexpected(read.error());
    switch (read->outcome) {
        case BoundedFileRead::Outcome::Read: return std::move(read->bytes);
        case BoundedFileRead::Outcome::NotRegularFile:
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file"));
        // TooLarge leaves the switch to reach the FileTooLarge return below, as would any outcome
        // the switch does not name.
        case BoundedFileRead::Outcome::TooLarge: break;
    }
    return Unexpected(IoError::from_kind(IoErrorKind::FileTooLarge, "file exceeds the size limit"));
}

}  // namespace sorrelbay::platform
