/*
 * Writes elevation requests and responses as one-line JSON objects and reads them back through a
 * buffered line reader. Lines are built by hand: open_tagged starts an object with its "type"
 * member, each append_*_member adds a comma-led member, and a closing brace and line feed end the
 * line. On the reading side, ElevationLineReader::read_line collects bytes up to a line feed, and
 * parse_elevation_response decodes the line into a Response through the variant table.
 * elevation_decoding_io_error maps JSON failures onto I/O error kinds, so read_elevation_response
 * reports only IoError.
 */
#include "platform/elevation/elevation_protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <type_traits>

#include "base/json/json_content_readers.hpp"
#include "base/json/json_document.hpp"
#include "base/json/json_enum.hpp"
#include "base/json/json_text_writer.hpp"
#include "base/json/json_values.hpp"
#include "platform/elevation/strict_message.hpp"

namespace sorrelbay::platform::elevation {

namespace {

using util::json::JsonContent;
using util::json::JsonResult;

// Each list gives the order in which decode_response reads a variant's fields: f[0] is the first
// name, f[1] the second, and so on.
constexpr std::string_view kBootstrapFailedFields[] = {"code"};
constexpr std::string_view kHelloFields[] = {"protocol", "token"};
constexpr std::string_view kLaunchedFields[] = {"request_id", "handle", "process_id"};
constexpr std::string_view kRejectedFields[] = {"request_id", "code", "reason"};

// An entry's position here is the index decode_response switches on, so reordering entries needs
// the switch cases reordered to match. pong carries no fields.
constexpr TaggedVariant kResponseVariants[] = {
    {"bootstrapFailed", kBootstrapFailedFields},
    {"hello", kHelloFields},
    {"pong", {}},
    {"launched", kLaunchedFields},
    {"rejected", kRejectedFields},
};

// Wire names are lower camel case, and the numbers are the RejectionReason values decode_response
// casts to.
constexpr util::json::JsonEnumName kRejectionReasonNames[] = {{"native", 0}, {"itemChanged", 1}};
constexpr util::json::JsonEnumTable kRejectionReasonTable{kRejectionReasonNames};

void append_unsigned(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 decimal digits.
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
    static_cast<void>(ec);  // 24 digits always suffice
    out.append(digits, end);
}

// ,"key":<value>
void append_key(std::string& out, std::string_view key) {
    // The leading comma means a member must follow something already written, which open_tagged
    // ensures by writing the type member first.
    out.push_back(',');
    util::json::write_json_escaped_string(out, key);
    out.push_back(':');
}

void append_number_member(std::string& out, std::string_view key, std::uint64_t value) {
    append_key(out, key);
    append_unsigned(out, value);
}

void append_text_member(std::string& out, std::string_view key, std::string_view value) {
    append_key(out, key);
    util::json::write_json_escaped_string(out, value);
}

void open_tagged(std::string& out, std::string_view type) {
    // Leaves the object open for members and the closing brace. A ping request becomes
    // {"type":"ping"} before its line feed.
    out.append("{\"type\":");
    util::json::write_json_escaped_string(out, type);
}

JsonResult<Response> decode_response(const JsonContent& value) {
    // The splitter gives the index of the matched entry in kResponseVariants together with that
    // entry's field values.
    auto tagged = split_tagged_message(value, "type", kResponseVariants, "internally tagged enum Response");
    if (!tagged) return Unexpected(std::move(tagged).error());
    const auto& f = tagged->fields;
    switch (tagged->variant) {
        case 0: {
            auto code = util::json::json_content_as_u32(*f[0]);
            if (!code) return Unexpected(std::move(code).error());
            return Response(BootstrapFailedResponse{*code});
        }
        case 1: {
            auto protocol = util::json::json_content_as_string(*f[0]);
            if (!protocol) return Unexpected(std::move(protocol).error());
            auto token = util::json::json_content_as_string(*f[1]);
            if (!token) return Unexpected(std::move(token).error());
            return Response(HelloResponse{std::move(*protocol), std::move(*token)});
        }
        case 2: return Response(PongResponse{});
        case 3: {
            auto request_id = util::json::json_content_as_u64(*f[0]);
            if (!request_id) return Unexpected(std::move(request_id).error());
            auto handle = util::json::json_content_as_u64(*f[1]);
            if (!handle) return Unexpected(std::move(handle).error());
            auto process_id = util::json::json_content_as_u32(*f[2]);
            if (!process_id) return Unexpected(std::move(process_id).error());
            return Response(LaunchedResponse{*request_id, *handle, *process_id});
        }
        // The remaining entry, rejected, at index 4.
        default: {
            auto request_id = util::json::json_content_as_u64(*f[0]);
            if (!request_id) return Unexpected(std::move(request_id).error());
            auto code = util::json::json_content_as_u32(*f[1]);
            if (!code) return Unexpected(std::move(code).error());
            // reason must be one of the two names in kRejectionReasonTable, and its number becomes
            // the RejectionReason.
            auto reason = util::json::decode_json_enum_from_content(*f[2], kRejectionReasonTable);
            if (!reason) return Unexpected(std::move(reason).error());
            return Response(RejectedResponse{*request_id, *code, static_cast<RejectionReason>(*reason)});
        }
    }
}

}  // namespace

std::string_view rejection_reason_name(RejectionReason reason) noexcept {
    // Any value other than ItemChanged is reported as Native.
    return reason == RejectionReason::ItemChanged ? "ItemChanged" : "Native";
}

Result<void, IoError> send_all(ElevationByteStream& stream, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = stream.send(bytes.data(), bytes.size());
        if (!sent) {
            // An interrupted send accepted nothing, so the same bytes are retried at once.
            if (sent.error().kind() == IoErrorKind::Interrupted) continue;
            return Unexpected(std::move(sent).error());
        }
        // Without this check, a stream that keeps accepting zero bytes would loop here forever.
        if (*sent == 0) return Unexpected(IoError::from_kind(IoErrorKind::WriteZero, "failed to write whole buffer"));
        // The min keeps a stream that reports more bytes than it was given from stepping past the
        // end of the view.
        bytes.remove_prefix(std::min(*sent, bytes.size()));
    }
    return {};
}

Result<std::string, IoError> elevation_request_line(const ElevationRequest& request) {
    std::string line;
    if (std::holds_alternative<PingRequest>(request)) {
        open_tagged(line, "ping");
    } else {
        const auto& launch = std::get<LaunchRequest>(request);
        open_tagged(line, "launch");
        append_number_member(line, "request_id", launch.request_id);
        append_key(line, "request");
        // The privileged request writes its own JSON value straight after "request":, and its
        // failure text becomes the invalid-data message.
        if (auto written = serialize_privileged_request(line, launch.request); !written) {
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidData, std::move(written).error()));
        }
    }
    line.push_back('}');
    // Checked before the line feed is added, so a whole line is at most 65536 bytes. A 65535-byte
    // JSON text passes and gives a 65536-byte line, while a 65536-byte one fails.
    if (line.size() >= kElevationLineLimit) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidData, "elevation request is too large"));
    }
    line.push_back('\n');
    return line;
}

Result<void, IoError> write_elevation_request(ElevationByteStream& stream, const ElevationRequest& request) {
    auto line = elevation_request_line(request);
    if (!line) return Unexpected(std::move(line).error());
    return send_all(stream, *line);
}

std::string elevation_response_line(const Response& response) {
    std::string line;
    std::visit(
        [&line](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, BootstrapFailedResponse>) {
                open_tagged(line, "bootstrapFailed");
                append_number_member(line, "code", r.code);
            } else if constexpr (std::is_same_v<R, HelloResponse>) {
                open_tagged(line, "hello");
                append_text_member(line, "protocol", r.protocol);
                append_text_member(line, "token", r.token);
            } else if constexpr (std::is_same_v<R, PongResponse>) {
                open_tagged(line, "pong");
            } else if constexpr (std::is_same_v<R, LaunchedResponse>) {
                open_tagged(line, "launched");
                append_number_member(line, "request_id", r.request_id);
                append_number_member(line, "handle", r.handle);
                append_number_member(line, "process_id", r.process_id);
            } else {
                open_tagged(line, "rejected");
                append_number_member(line, "request_id", r.request_id);
                append_number_member(line, "code", r.code);
                // The wire form is lower camel case, unlike the capitalised names
                // rejection_reason_name gives log events.
                append_text_member(line, "reason", r.reason == RejectionReason::ItemChanged ? "itemChanged" : "native");
            }
        },
        response);
    // No size limit is applied here, unlike in elevation_request_line.
    line.append("}\n");
    return line;
}

Result<std::string, IoError> ElevationLineReader::read_line() {
    std::string line;
    while (true) {
        // The stream is read only once every buffered byte has been consumed, so leftovers from a
        // previous call are used first.
        if (start_ == end_) {
            auto received = stream_.receive(buffer_.data(), buffer_.size());
            if (!received) return Unexpected(std::move(received).error());
            if (*received == 0) {
                return Unexpected(IoError::from_kind(IoErrorKind::UnexpectedEof, "connection closed before a line ended"));
            }
            start_ = 0;
            // A stream reporting more bytes than the buffer holds is capped to the buffer size.
            end_ = std::min(*received, buffer_.size());
        }
        const char* first = buffer_.data() + start_;
        const char* last = buffer_.data() + end_;
        const char* feed = std::find(first, last, '\n');
        // n counts through the line feed when one is buffered, otherwise all remaining bytes. For
        // example, with "ab\ncd" buffered, n is 3 and "cd" stays for the next call.
        const auto n = static_cast<std::size_t>(feed == last ? last - first : feed - first + 1);
        // The limit includes the line feed, matching elevation_request_line. Bytes already
        // appended to line are lost on this error.
        if (line.size() + n > kElevationLineLimit) {
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidData, "elevation line is too long"));
        }
        line.append(first, n);
        start_ += n;
        // Without a line feed, the loop refills the buffer and keeps appending.
        if (!line.empty() && line.back() == '\n') return line;
    }
}

util::json::JsonResult<Response> parse_elevation_response(std::string_view line) {
    return util::json::parse_json_document(
        line, util::json::JsonInputMode::Bytes, [](util::json::JsonReader& reader) -> JsonResult<Response> {
            // The whole value is first buffered as content and then decoded, so decoding works on
            // the complete object.
            auto value = util::json::buffer_history_json_value_as_content(reader);
            if (!value) return Unexpected(std::move(value).error());
            return decode_response(*value);
        });
}

IoError elevation_decoding_io_error(const util::json::JsonParseError& error) {
    // Only text that ended too early maps to unexpected end of file; every other JSON error is
    // invalid data.
    const IoErrorKind kind = error.category == util::json::JsonErrorCategory::EndOfInput ? IoErrorKind::UnexpectedEof
                                                                                         : IoErrorKind::InvalidData;
    return IoError::from_kind(kind, error.text());
}

Result<Response, IoError> read_elevation_response(ElevationLineReader& reader) {
    auto line = reader.read_line();
    if (!line) return Unexpected(std::move(line).error());
    auto response = parse_elevation_response(*line);
    if (!response) return Unexpected(elevation_decoding_io_error(response.error()));
    return std::move(*response);
}

std::uint32_t native_code_of_io_error(const IoError& error) noexcept {
    // The fallback is the same value elevation_session.cpp names kCodeBrokenPipe.
    if (auto code = error.os_code()) return static_cast<std::uint32_t>(*code);
    return 109;
}

}  // namespace sorrelbay::platform::elevation
