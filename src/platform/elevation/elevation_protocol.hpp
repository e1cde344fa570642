#pragma once

// The lines of the elevation connection: one compact JSON value and a line feed each. The
// requesting side writes ping and launch requests and reads the helper's responses; the helper's
// side (our own executable in helper mode) does the reverse with the same reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/json_error.hpp"
#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/elevation/privileged_request.hpp"

namespace sorrelbay::platform::elevation {

inline constexpr std::string_view kElevationProtocolWord = "sorrelbay-elevation-v1";
// The longest line, line feed included, in either direction.
inline constexpr std::size_t kElevationLineLimit = 65536;
inline constexpr std::size_t kElevationReaderBufferSize = 8192;

// ---- requests ----

struct PingRequest {};

struct LaunchRequest {
    PrivilegedRequest request;
    std::uint64_t request_id = 0;
};

using ElevationRequest = std::variant<PingRequest, LaunchRequest>;

// ---- responses ----

enum class RejectionReason : std::uint8_t { Native = 0, ItemChanged = 1 };

// "Native" or "ItemChanged", as log events write it.
std::string_view rejection_reason_name(RejectionReason reason) noexcept;

struct BootstrapFailedResponse {
    std::uint32_t code = 0;
};

// Carries the session token: never logged.
struct HelloResponse {
    std::string protocol;
    std::string token;
};

struct PongResponse {};

struct LaunchedResponse {
    std::uint64_t request_id = 0;
    std::uint64_t handle = 0;
    std::uint32_t process_id = 0;
};

struct RejectedResponse {
    std::uint64_t request_id = 0;
    std::uint32_t code = 0;
    RejectionReason reason = RejectionReason::Native;
};

using Response =
    std::variant<BootstrapFailedResponse, HelloResponse, PongResponse, LaunchedResponse, RejectedResponse>;

// ---- the connection ----

// A connected byte stream (the loopback socket).
class ElevationByteStream {
public:
    virtual ~ElevationByteStream() = default;
    // Up to `size` bytes; 0 once the peer has closed its side.
    virtual Result<std::size_t, IoError> receive(char* buffer, std::size_t size) = 0;
    // Some of the bytes; how many were accepted.
    virtual Result<std::size_t, IoError> send(const char* bytes, std::size_t size) = 0;
};

// Sends every byte: interrupted sends are retried, a send that accepts nothing fails.
Result<void, IoError> send_all(ElevationByteStream& stream, std::string_view bytes);

// The request's line, line feed included. A JSON text of 65536 bytes or more fails with invalid
// data, and so does a path that is not valid Unicode.
Result<std::string, IoError> elevation_request_line(const ElevationRequest& request);

// Builds the line, then sends it; nothing is sent when the line cannot be built.
Result<void, IoError> write_elevation_request(ElevationByteStream& stream, const ElevationRequest& request);

// The response's line in object form, line feed included (the helper's side writes it).
std::string elevation_response_line(const Response& response);

// Reads lines from one connection through an 8192-byte buffer; bytes after a line stay for the
// next call. After any error the connection is not to be read again.
class ElevationLineReader {
public:
    explicit ElevationLineReader(ElevationByteStream& stream) noexcept : stream_(stream) {}

    // One line, line feed included, of at most kElevationLineLimit bytes. A peer that closes
    // before the line feed gives unexpected end of file; a longer line gives invalid data.
    Result<std::string, IoError> read_line();

private:
    ElevationByteStream& stream_;
    std::array<char, kElevationReaderBufferSize> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Decodes one complete line (line feed included) as a Response.
util::json::JsonResult<Response> parse_elevation_response(std::string_view line);

// A decoding failure as the line reader reports it: unexpected end of file when the text ended
// too early, invalid data otherwise.
IoError elevation_decoding_io_error(const util::json::JsonParseError& error);

// Reads one line and decodes it.
Result<Response, IoError> read_elevation_response(ElevationLineReader& reader);

// The Windows or socket code an I/O error carries, 109 when it carries none.
std::uint32_t native_code_of_io_error(const IoError& error) noexcept;

}  // namespace sorrelbay::platform::elevation
