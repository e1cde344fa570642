/*
 * Splits a decoded JSON value into pointers to the fields of a closed record or of a tagged
 * variant, refusing anything that does not match the declared field list. Both entry points
 * dispatch on the value's kind. An object is matched by key through match_members, an array is
 * taken by position after a length check, and any other kind is an invalid-type error. For a
 * tagged message, match_variant first resolves the tag string to an index into the variants span,
 * and that variant's field list then drives the member match.
 */
#include "platform/elevation/strict_message.hpp"

#include <optional>

namespace sorrelbay::platform::elevation {

namespace {

using util::json::json_data_error;
using util::json::JsonContent;
using util::json::JsonContentKind;
using util::json::JsonParseError;
using util::json::JsonResult;

JsonParseError invalid_type(const JsonContent& value, std::string_view expectation) {
    return json_data_error(util::json::json_invalid_type_message(util::json::json_found_of_content(value), expectation));
}

JsonParseError invalid_length(std::size_t count, std::string_view expectation) {
    return json_data_error(util::json::json_invalid_length_message(count, expectation));
}

// Matches `members` against `fields`: each key names a field, no field twice, every field present.
JsonResult<MessageFields> match_members(const std::vector<std::pair<std::string, JsonContent>>& members,
                                        std::span<const std::string_view> fields,
                                        const std::string_view* skip_key) {
    // Holds one slot per declared field, null until a member fills it; finding a slot already
    // non-null is how a duplicate is caught.
    MessageFields values(fields.size(), nullptr);
    for (const auto& [key, value] : members) {
        // The tag member is skipped by exact key comparison, so it is neither reported as unknown
        // nor matched against the variant's fields.
        if (skip_key != nullptr && key == *skip_key) continue;
        std::size_t index = 0;
        while (index < fields.size() && fields[index] != key) ++index;
        if (index == fields.size()) {
            return Unexpected(json_data_error(util::json::json_unknown_field_message(key, fields.data(), fields.size())));
        }
        if (values[index] != nullptr) {
            return Unexpected(json_data_error(util::json::json_duplicate_field_message(fields[index])));
        }
        values[index] = &value;
    }
    // This check runs only after every member has been accepted, so an unknown or duplicate member
    // is reported ahead of a missing one; with fields {"a","b"} and members {"a":1}, the error
    // names "b".
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (values[i] == nullptr) return Unexpected(json_data_error(util::json::json_missing_field_message(fields[i])));
    }
    return values;
}

JsonResult<std::size_t> match_variant(const JsonContent& tag, std::span<const TaggedVariant> variants) {
    // The candidate names are collected here so that they can be listed in the unknown-variant
    // message.
    std::vector<std::string_view> names;
    names.reserve(variants.size());
    for (const auto& variant : variants) names.push_back(variant.name);
    if (tag.kind != JsonContentKind::String) return Unexpected(invalid_type(tag, "variant identifier"));
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i].name == tag.text) return i;
    }
    return Unexpected(json_data_error(util::json::json_unknown_variant_message(tag.text, names.data(), names.size())));
}

}  // namespace

JsonResult<MessageFields> split_closed_record(const JsonContent& value, std::span<const std::string_view> fields,
                                              std::string_view expectation) {
    if (value.kind == JsonContentKind::Object) return match_members(value.members, fields, nullptr);
    if (value.kind != JsonContentKind::Array) return Unexpected(invalid_type(value, expectation));
    // The array form checks only the count; element kinds are left to the caller, and array order
    // is taken as declaration order.
    if (value.elements.size() != fields.size()) return Unexpected(invalid_length(value.elements.size(), expectation));
    MessageFields values;
    values.reserve(fields.size());
    for (const auto& element : value.elements) values.push_back(&element);
    return values;
}

JsonResult<TaggedFields> split_tagged_message(const JsonContent& value, std::string_view tag_key,
                                              std::span<const TaggedVariant> variants, std::string_view expectation) {
    if (value.kind == JsonContentKind::Object) {
        std::optional<std::size_t> variant;
        for (const auto& [key, member] : value.members) {
            if (key != tag_key) continue;
            // Scanning continues past the first tag, so a second occurrence fails as a duplicate.
            if (variant) return Unexpected(json_data_error(util::json::json_duplicate_field_message(tag_key)));
            // An unknown variant is refused as soon as its tag is met.
            auto known = match_variant(member, variants);
            if (!known) return Unexpected(std::move(known).error());
            variant = *known;
        }
        if (!variant) return Unexpected(json_data_error(util::json::json_missing_field_message(tag_key)));
        const auto fields = variants[*variant].fields;
        // A variant without fields takes no notice of further members.
        if (fields.empty()) return TaggedFields{*variant, {}};
        auto values = match_members(value.members, fields, &tag_key);
        if (!values) return Unexpected(std::move(values).error());
        return TaggedFields{*variant, std::move(*values)};
    }
    if (value.kind != JsonContentKind::Array) return Unexpected(invalid_type(value, expectation));
    // An empty array has no tag to read, so it fails with length 0 before front() is reached.
    if (value.elements.empty()) return Unexpected(invalid_length(0, expectation));
    auto variant = match_variant(value.elements.front(), variants);
    if (!variant) return Unexpected(std::move(variant).error());
    const auto fields = variants[*variant].fields;
    // The count excludes the tag element: for a variant with two fields, ["name", x, y] passes and
    // ["name", x] fails with length 1.
    if (value.elements.size() - 1 != fields.size()) {
        return Unexpected(invalid_length(value.elements.size() - 1, expectation));
    }
    TaggedFields result{*variant, {}};
    result.fields.reserve(fields.size());
    for (std::size_t i = 1; i < value.elements.size(); ++i) result.fields.push_back(&value.elements[i]);
    return result;
}

}  // namespace sorrelbay::platform::elevation
