/*
 * Adapts the capped plain-file reader for callers that want one IoError. It clamps the limit to
 * the platform's size type and maps each failure kind either to an error with fixed text or to the
 * reader's own system error.
 */
#include "platform/plain_file.hpp"

#include <limits>

namespace sorrelbay::platform {

Result<std::string, IoError> read_small_plain_file(const std::filesystem::path& path, std::uint64_t limit) {
    // A 64-bit limit above what size_t holds, as on a 32-bit build, becomes the largest cap rather
    // than wrapping to a small number.
    const std::size_t cap = limit > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                                           : static_cast<std::size_t>(limit);
    auto content = read_plain_file_capped(path, cap);
    if (content) return std::move(*content);
    PlainFileReadError error = std::move(content).error();
    switch (error.failure) {
        case PlainFileReadFailure::NotPlainFile:
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, std::string(kNotAPlainFile)));
        case PlainFileReadFailure::TooLarge:
            return Unexpected(IoError::from_kind(IoErrorKind::FileTooLarge, std::string(kFileTooLarge)));
        case PlainFileReadFailure::NotFound:
        case PlainFileReadFailure::Io:
            // A missing file and a failed read keep the system error the reader produced.
            break;
    }
    return Unexpected(std::move(error.error));
}

}  // namespace sorrelbay::platform
