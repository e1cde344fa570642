/*
 * Decodes the details value of a history record, given either as an object with "type" and
 * "payload" members in any order or as an array of category name then payload. In the object form
 * the tag is read first when it comes first, and the payload then streams straight into that
 * category's decoder. When the payload comes first, it is buffered whole and decoded only once the
 * tag arrives, and its error is then given a reader position. Unknown keys are skipped, and a
 * missing or repeated tag or payload key is a data error. Both routes end in per-category switches
 * that wrap the family record at the category's variant index.
 */
#include <optional>

#include "core/history/history_codec.hpp"
#include "core/history/history_decoding.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

namespace {

// Used in the length errors of the array form and passed to visit_json_record as the shape the
// value must have.
constexpr std::string_view kDetailsExpectation = "adjacently tagged enum OperationDetails";

// Other stands for every key other than the two tags, and such keys are skipped rather than
// rejected.
enum class DetailsKey : std::uint8_t { Type, Payload, Other };

// The match is exact and case-sensitive, so "Type" or "payload " classifies as Other.
DetailsKey match_operation_details_key(std::string_view key) noexcept {
    if (key == "type") return DetailsKey::Type;
    if (key == "payload") return DetailsKey::Payload;
    return DetailsKey::Other;
}

// The next key of the details object, classified; none when the object has ended.
JsonResult<std::optional<DetailsKey>> read_operation_details_key_json(json::JsonObjectAccess& access) {
    // A key is read only after the access reports that another one follows. A false answer means
    // the closing brace was reached, and the caller gets an empty optional.
    auto more = json::json_map_has_next_key(access);
    if (!more) return Unexpected(std::move(more).error());
    if (!*more) return std::optional<DetailsKey>();
    auto key = json::read_json_key(access.reader);
    if (!key) return Unexpected(std::move(key).error());
    return std::optional<DetailsKey>(match_operation_details_key(*key));
}

// The reader sits just after the "type" key, so the colon must be consumed before the tag value
// can be read.
JsonResult<OperationCategory> read_operation_details_tag_value_json(json::JsonObjectAccess& access) {
    if (auto colon = access.reader.expect_colon(); !colon) return Unexpected(std::move(colon).error());
    return decode_operation_details_tag_json(access.reader);
}

// The error is placed at the reader's current position, which at this point is where the object
// ended without the key.
JsonParseError missing(json::JsonObjectAccess& access, std::string_view key) {
    return access.reader.error_at(access.reader.position(), json::JsonErrorCategory::Data,
                                  json::json_missing_field_message(key));
}

JsonParseError duplicate(json::JsonObjectAccess& access, std::string_view key) {
    return access.reader.data_error_here(json::json_duplicate_field_message(key));
}

// Reads keys, skipping others, until `type` or `payload`; none when the object ends first.
JsonResult<std::optional<DetailsKey>> next_tag_or_payload_key(json::JsonObjectAccess& access) {
    // For keys "note", "flags", "type", the values of the first two are skipped and Type is
    // returned with the reader before its colon.
    while (true) {
        auto key = read_operation_details_key_json(access);
        // Errors, the end of the object, and a Type or Payload key all go back unchanged. Only
        // Other keys keep the loop going.
        if (!key || !*key || **key != DetailsKey::Other) return key;
        if (auto skipped = json::skip_history_json_field_value(access); !skipped) {
            return Unexpected(std::move(skipped).error());
        }
    }
}

JsonResult<OperationDetails> decode_operation_details_object_json(json::JsonObjectAccess& access) {
    auto first = next_tag_or_payload_key(access);
    if (!first) return Unexpected(std::move(first).error());
    // An empty object, or one with only unknown keys, is reported as missing "type", even though
    // "payload" is missing too.
    if (!*first) return Unexpected(missing(access, "type"));

    std::optional<OperationDetails> details;
    if (**first == DetailsKey::Type) {
        auto category = read_operation_details_tag_value_json(access);
        if (!category) return Unexpected(std::move(category).error());
        // After the tag, the next recognised key must be "payload". A second "type" here is a
        // duplicate, and the end of the object means the payload is missing.
        auto next = next_tag_or_payload_key(access);
        if (!next) return Unexpected(std::move(next).error());
        if (!*next) return Unexpected(missing(access, "payload"));
        if (**next == DetailsKey::Type) return Unexpected(duplicate(access, "type"));
        // The reader is left just after the "payload" key, so its colon is consumed here before
        // the category's streaming decoder runs.
        if (auto colon = access.reader.expect_colon(); !colon) return Unexpected(std::move(colon).error());
        auto decoded = decode_operation_details_payload_json(*category, access.reader);
        if (!decoded) return Unexpected(std::move(decoded).error());
        details = std::move(*decoded);
    } else {
        // The payload came first: hold it whole until the type says how to read it.
        if (auto colon = access.reader.expect_colon(); !colon) return Unexpected(std::move(colon).error());
        // The payload's shape depends on a category not yet read, so the whole value is captured
        // as content and the reader moves past it.
        auto buffered = json::buffer_history_json_value_as_content(access.reader);
        if (!buffered) return Unexpected(std::move(buffered).error());
        auto next = next_tag_or_payload_key(access);
        if (!next) return Unexpected(std::move(next).error());
        if (!*next) return Unexpected(missing(access, "type"));
        if (**next == DetailsKey::Payload) return Unexpected(duplicate(access, "payload"));
        auto category = read_operation_details_tag_value_json(access);
        if (!category) return Unexpected(std::move(category).error());
        // Decoding from content works without the reader, so its errors have no position. locate
        // attaches one from the reader before the error is returned.
        auto decoded = decode_buffered_operation_details(*category, *buffered);
        if (!decoded) {
            access.reader.locate(decoded.error());
            return Unexpected(std::move(decoded).error());
        }
        details = std::move(*decoded);
    }

    // Both keys have been handled by now, so details is set on every path that reaches here. Any
    // later "type" or "payload" is a duplicate, and other keys are skipped until the object
    // closes.
    while (true) {
        auto key = read_operation_details_key_json(access);
        if (!key) return Unexpected(std::move(key).error());
        if (!*key) return std::move(*details);
        switch (**key) {
            case DetailsKey::Type: return Unexpected(duplicate(access, "type"));
            case DetailsKey::Payload: return Unexpected(duplicate(access, "payload"));
            case DetailsKey::Other:
                if (auto skipped = json::skip_history_json_field_value(access); !skipped) {
                    return Unexpected(std::move(skipped).error());
                }
                break;
        }
    }
}

// In the array form, [] fails with length 0 and ["largeFileCleanup"] fails with length 1. The
// second element is decoded in place as that category's payload.
JsonResult<OperationDetails> decode_operation_details_array_json(json::JsonArrayAccess& access) {
    auto more = json::json_seq_has_next_element(access);
    if (!more) return Unexpected(std::move(more).error());
    if (!*more) return Unexpected(history_error(json::json_invalid_length_message(0, kDetailsExpectation)));
    // The category here is read through the enum's name table as a string variant, not through the
    // codec used for the object form's tag.
    auto category = decode_operation_category_identifier_json(access.reader);
    if (!category) return Unexpected(std::move(category).error());
    more = json::json_seq_has_next_element(access);
    if (!more) return Unexpected(std::move(more).error());
    if (!*more) return Unexpected(history_error(json::json_invalid_length_message(1, kDetailsExpectation)));
    return decode_operation_details_payload_json(*category, access.reader);
}

// Places an already decoded family record at the variant index of C. This is what keeps the two
// file categories distinct even though they share one record type.
template <OperationCategory C, typename P>
JsonResult<OperationDetails> wrap(JsonResult<P> payload) {
    if (!payload) return Unexpected(std::move(payload).error());
    return make_operation_details<C>(std::move(*payload));
}

}  // namespace

JsonResult<OperationDetails> decode_operation_details_json(JsonReader& reader) {
    return json::visit_json_record(reader, kDetailsExpectation, decode_operation_details_object_json,
                                   decode_operation_details_array_json);
}

JsonResult<OperationCategory> decode_operation_details_tag_json(JsonReader& reader) {
    return HistoryCodec<OperationCategory>::read(reader);
}

// The variant index is cast straight to the enum, so the table's entries must follow the
// enumerators' declaration order.
JsonResult<OperationCategory> decode_operation_category_identifier_json(JsonReader& reader) {
    auto index = json::read_json_enum_string_variant(reader, HistoryCodec<OperationCategory>::table());
    if (!index) return Unexpected(std::move(index).error());
    return static_cast<OperationCategory>(*index);
}

JsonResult<OperationDetails> decode_operation_details_payload_json(OperationCategory category, JsonReader& reader) {
    using C = OperationCategory;
    // The large-file and duplicate-file categories share one payload decoder and differ only in
    // the index they are wrapped at.
    switch (category) {
        case C::DeepCleanup: return wrap<C::DeepCleanup>(decode_deep_cleanup_details_json(reader));
        case C::LargeFileCleanup: return wrap<C::LargeFileCleanup>(decode_file_cleanup_details_json(reader));
        case C::DuplicateFileCleanup: return wrap<C::DuplicateFileCleanup>(decode_file_cleanup_details_json(reader));
        case C::ApplicationUninstall:
            return wrap<C::ApplicationUninstall>(decode_application_uninstall_details_json(reader));
        case C::StartupManagement: return wrap<C::StartupManagement>(decode_startup_management_details_json(reader));
        case C::SystemOptimization:
            return wrap<C::SystemOptimization>(decode_system_optimization_details_json(reader));
        case C::PrivacyCleanup: return wrap<C::PrivacyCleanup>(decode_privacy_cleanup_details_json(reader));
    }
    // Reached only for a value outside the seven enumerators, because every named category returns
    // from inside the switch.
    return Unexpected(history_error("unknown operation category"));
}

JsonResult<OperationDetails> decode_buffered_operation_details(OperationCategory category,
                                                               const JsonContent& payload) {
    using C = OperationCategory;
    // This mirrors the streaming switch case for case, decoding from the buffered content, so both
    // payload orders give the same record.
    switch (category) {
        case C::DeepCleanup: return wrap<C::DeepCleanup>(decode_deep_cleanup_details_from_content(payload));
        case C::LargeFileCleanup: return wrap<C::LargeFileCleanup>(decode_file_cleanup_details_from_content(payload));
        case C::DuplicateFileCleanup:
            return wrap<C::DuplicateFileCleanup>(decode_file_cleanup_details_from_content(payload));
        case C::ApplicationUninstall:
            return wrap<C::ApplicationUninstall>(decode_application_uninstall_details_from_content(payload));
        case C::StartupManagement:
            return wrap<C::StartupManagement>(decode_startup_management_details_from_content(payload));
        case C::SystemOptimization:
            return wrap<C::SystemOptimization>(decode_system_optimization_details_from_content(payload));
        case C::PrivacyCleanup: return wrap<C::PrivacyCleanup>(decode_privacy_cleanup_details_from_content(payload));
    }
    return Unexpected(history_error("unknown operation category"));
}

}  // namespace sorrelbay::core::history
