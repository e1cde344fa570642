/*
 * Decodes and encodes the JSON reply of a privileged disk-cleanup process. The reply is a closed
 * record of protocol, token and payload, where the payload is tagged by a kind member as an
 * estimate, an execution or an error. Parsing runs parse_disk_cleanup_helper_response, then
 * decode_helper_response, then decode_payload, driven by the field lists and enum tables below.
 * accept_disk_cleanup_helper_reply adds the size, parse and correlation checks.
 * disk_cleanup_helper_reply_document writes the same shape by hand, with the same member names and
 * enum tables used in reverse.
 */
#include "platform/elevation/disk_cleanup_helper_reply.hpp"

#include <charconv>
#include <type_traits>

#include "base/constant_time.hpp"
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

// Member names of the outer record; decode_helper_response reads the split fields by position in
// this order.
constexpr std::string_view kResponseFields[] = {"protocol", "token", "payload"};
// Each list fixes the order in which decode_payload reads a variant's fields: position 0 is the
// enum, and the rest are unsigned numbers.
constexpr std::string_view kEstimateFields[] = {"availability", "bytes", "item_count", "elapsed_ms"};
constexpr std::string_view kExecutionFields[] = {"status", "bytes_expected", "released_bytes", "affected_item_count",
                                                 "failed_item_count"};
constexpr std::string_view kErrorFields[] = {"code"};

// A variant's position here is the index decode_payload switches on: 0 is estimate, 1 is execution
// and 2 is error.
constexpr TaggedVariant kPayloadVariants[] = {
    {"estimate", kEstimateFields},
    {"execution", kExecutionFields},
    {"error", kErrorFields},
};

// Enum indexes are cast straight to DiskCleanupAvailability, DiskCleanupExecutionStatus and
// HelperErrorCode, so each index must equal the enum's value; the log names in the channel code
// follow the same order.
constexpr util::json::JsonEnumName kAvailabilityNames[] = {
    {"ready", 0}, {"notApplicable", 1}, {"limited", 2}, {"elevationRequired", 3}};
constexpr util::json::JsonEnumName kStatusNames[] = {
    {"completed", 0}, {"partial", 1}, {"verificationFailed", 2}, {"failed", 3}, {"cancelled", 4}};
constexpr util::json::JsonEnumName kErrorCodeNames[] = {{"invalidData", 0}, {"operationFailed", 1}};

constexpr util::json::JsonEnumTable kAvailabilityTable{kAvailabilityNames};
constexpr util::json::JsonEnumTable kStatusTable{kStatusNames};
constexpr util::json::JsonEnumTable kErrorCodeTable{kErrorCodeNames};

// Reads the unsigned fields from `first` on into `out`, in order.
JsonResult<void> read_u64_fields(const MessageFields& fields, std::size_t first, std::uint64_t* const* out,
                                 std::size_t count) {
    // Stops at the first field that is not an unsigned 64-bit number. The outputs before it are
    // already written, but the caller then returns the error instead of the partly filled struct.
    for (std::size_t i = 0; i < count; ++i) {
        auto value = util::json::json_content_as_u64(*fields[first + i]);
        if (!value) return Unexpected(std::move(value).error());
        *out[i] = *value;
    }
    return {};
}

JsonResult<HelperPayload> decode_payload(const JsonContent& value) {
    // Selects the variant by the kind member; the code reads f in the order of that variant's
    // field list, with f[0] as the enum.
    auto tagged = split_tagged_message(value, "kind", kPayloadVariants, "internally tagged enum HelperPayload");
    if (!tagged) return Unexpected(std::move(tagged).error());
    const auto& f = tagged->fields;
    switch (tagged->variant) {
        case 0: {
            auto availability = util::json::decode_json_enum_from_content(*f[0], kAvailabilityTable);
            if (!availability) return Unexpected(std::move(availability).error());
            HelperEstimate estimate;
            estimate.availability = static_cast<DiskCleanupAvailability>(*availability);
            std::uint64_t* const out[] = {&estimate.bytes, &estimate.item_count, &estimate.elapsed_ms};
            if (auto ok = read_u64_fields(f, 1, out, 3); !ok) return Unexpected(std::move(ok).error());
            return HelperPayload(estimate);
        }
        case 1: {
            auto status = util::json::decode_json_enum_from_content(*f[0], kStatusTable);
            if (!status) return Unexpected(std::move(status).error());
            HelperExecution execution;
            execution.status = static_cast<DiskCleanupExecutionStatus>(*status);
            std::uint64_t* const out[] = {&execution.bytes_expected, &execution.released_bytes,
                                          &execution.affected_item_count, &execution.failed_item_count};
            if (auto ok = read_u64_fields(f, 1, out, 4); !ok) return Unexpected(std::move(ok).error());
            return HelperPayload(execution);
        }
        // Reached for variant 2, the error payload, with its single code field.
        default: {
            auto code = util::json::decode_json_enum_from_content(*f[0], kErrorCodeTable);
            if (!code) return Unexpected(std::move(code).error());
            return HelperPayload(HelperError{static_cast<HelperErrorCode>(*code)});
        }
    }
}

// Protocol and token must both be strings. The payload is decoded last, so a bad payload fails the
// whole response.
JsonResult<HelperResponse> decode_helper_response(const JsonContent& value) {
    auto fields = split_closed_record(value, kResponseFields, "struct HelperResponse");
    if (!fields) return Unexpected(std::move(fields).error());
    auto protocol = util::json::json_content_as_string(*(*fields)[0]);
    if (!protocol) return Unexpected(std::move(protocol).error());
    auto token = util::json::json_content_as_string(*(*fields)[1]);
    if (!token) return Unexpected(std::move(token).error());
    auto payload = decode_payload(*(*fields)[2]);
    if (!payload) return Unexpected(std::move(payload).error());
    return HelperResponse{std::move(*protocol), std::move(*token), std::move(*payload)};
}

PlatformError refused(std::string_view message) {
    return PlatformError(std::string(message), PlatformErrorCode::InvalidData);
}

// Reverse lookup of an enum table by index; an index absent from the table yields the table's
// first name.
std::string_view enum_word(const util::json::JsonEnumName* names, std::size_t count, std::uint8_t index) {
    for (std::size_t i = 0; i < count; ++i) {
        if (names[i].index == index) return names[i].name;
    }
    return names[0].name;
}

// Starts with a comma, so it may only follow a member already written; the document builder writes
// the first member of each object without it.
void append_member(std::string& out, std::string_view key) {
    out.push_back(',');
    util::json::write_json_escaped_string(out, key);
    out.push_back(':');
}

void append_text(std::string& out, std::string_view key, std::string_view value) {
    append_member(out, key);
    util::json::write_json_escaped_string(out, value);
}

// Writes decimal digits via to_chars; a uint64 needs at most 20 of them.
void append_number(std::string& out, std::string_view key, std::uint64_t value) {
    append_member(out, key);
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
    static_cast<void>(ec);  // 24 digits always suffice
    out.append(digits, end);
}

}  // namespace

// Any action other than Execute is named estimate.
std::string_view disk_cleanup_helper_action_word(DiskCleanupHelperAction action) noexcept {
    return action == DiskCleanupHelperAction::Execute ? "execute" : "estimate";
}

// Parses the bytes as one JSON document, buffering the top-level value as content before decoding
// it into a HelperResponse.
JsonResult<HelperResponse> parse_disk_cleanup_helper_response(std::string_view bytes) {
    return util::json::parse_json_document(
        bytes, util::json::JsonInputMode::Bytes, [](util::json::JsonReader& reader) -> JsonResult<HelperResponse> {
            auto value = util::json::buffer_history_json_value_as_content(reader);
            if (!value) return Unexpected(std::move(value).error());
            return decode_helper_response(*value);
        });
}

Result<HelperPayload, PlatformError> accept_disk_cleanup_helper_reply(std::string_view received,
                                                                      std::string_view token) {
    // The size is checked before parsing, so the one extra byte read past the limit is refused as
    // too large without being parsed.
    if (received.size() > kHelperReplyLimit) return Unexpected(refused(kHelperReplyTooLarge));
    auto response = parse_disk_cleanup_helper_response(received);
    // The reader's own description of the fault reaches no one.
    if (!response) return Unexpected(refused(kHelperReplyInvalid));
    // Both protocol and token are compared before deciding, and either mismatch gives the same
    // correlation error; the token comparison takes time independent of where the strings differ.
    const bool protocol_matches = response->protocol == kDiskCleanupHelperProtocolWord;
    const bool token_matches = util::constant_time_equal(response->token, token);
    if (!protocol_matches || !token_matches) return Unexpected(refused(kHelperReplyCorrelationFailed));
    return std::move(response->payload);
}

// Builds the reply in the order the parser reads it: protocol, then token, then the payload with
// kind first and its members in field-list order. An error payload ends with
// ,"payload":{"kind":"error","code":"invalidData"}}.
std::string disk_cleanup_helper_reply_document(std::string_view token, const HelperPayload& payload) {
    std::string out("{\"protocol\":");
    util::json::write_json_escaped_string(out, kDiskCleanupHelperProtocolWord);
    append_text(out, "token", token);
    out.append(",\"payload\":{\"kind\":");
    std::visit(
        [&out](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, HelperEstimate>) {
                util::json::write_json_escaped_string(out, "estimate");
                append_text(out, "availability", enum_word(kAvailabilityNames, std::size(kAvailabilityNames),
                                                           static_cast<std::uint8_t>(p.availability)));
                append_number(out, "bytes", p.bytes);
                append_number(out, "item_count", p.item_count);
                append_number(out, "elapsed_ms", p.elapsed_ms);
            } else if constexpr (std::is_same_v<P, HelperExecution>) {
                util::json::write_json_escaped_string(out, "execution");
                append_text(out, "status", enum_word(kStatusNames, std::size(kStatusNames),
                                                     static_cast<std::uint8_t>(p.status)));
                append_number(out, "bytes_expected", p.bytes_expected);
                append_number(out, "released_bytes", p.released_bytes);
                append_number(out, "affected_item_count", p.affected_item_count);
                append_number(out, "failed_item_count", p.failed_item_count);
            } else {
                util::json::write_json_escaped_string(out, "error");
                append_text(out, "code", enum_word(kErrorCodeNames, std::size(kErrorCodeNames),
                                                   static_cast<std::uint8_t>(p.code)));
            }
        },
        payload);
    // Closes the payload object and then the outer record.
    out.append("}}");
    return out;
}

}  // namespace sorrelbay::platform::elevation
