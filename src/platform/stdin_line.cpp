/*
 * Reads standard input as lines, one byte at a time, through a reader the caller supplies. It then
 * drops a trailing carriage return and checks the line's length and UTF-8 before returning it.
 */
#include "platform/stdin_line.hpp"

#include "base/utf.hpp"
#include "platform/console.hpp"

namespace sorrelbay::platform {

IoError stdin_line_too_long_error() {
    return IoError::from_kind(IoErrorKind::InvalidData, "standard input line is longer than " +
                                                            std::to_string(kMaxStdinLineBytes) + " bytes");
}

IoError stdin_not_unicode_error() {
    return IoError::from_kind(IoErrorKind::InvalidData, "standard input is not valid UTF-8");
}

Result<std::string, IoError> read_stdin_byte_line(const ReadStdinByte& read_byte) {
    std::string line;
    for (;;) {
        char byte = 0;
        auto more = read_byte(byte);
        if (!more) return Unexpected(std::move(more.error()));
        // The end of input also ends the line, so a last line without a line feed is still
        // returned. Input that is already at its end gives an empty line, not an error.
        if (!*more || byte == '\n') return finish_stdin_line(std::move(line));
        // The limit is checked after each byte is stored. With a limit of N, reading stops once N
        // + 2 bytes are held, while N + 1 bytes ending in '\r' still reach finish_stdin_line.
        line.push_back(byte);
        // One byte over the limit may still be the carriage return of a "\r\n" line end.
        if (line.size() > kMaxStdinLineBytes + 1) return Unexpected(stdin_line_too_long_error());
    }
}

Result<std::string, IoError> finish_stdin_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxStdinLineBytes) return Unexpected(stdin_line_too_long_error());
    if (!util::is_valid_utf8(line)) return Unexpected(stdin_not_unicode_error());
    return line;
}

}  // namespace sorrelbay::platform
