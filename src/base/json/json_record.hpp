#pragma once

// Helpers for record decoders: the two accepted shapes of a record, and the bookkeeping of its
// declared members (duplicates refused at once, the first missing member named, unknown members
// skipped or refused).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/json/json_reader.hpp"

namespace sorrelbay::util::json {

// A record as an object (`object_visit`) or as an array of its fields in declaration order
// (`array_visit`); any other value fails with the invalid-type error expecting `expectation`
// ("struct <Name>"). Both visits return the same JsonResult type.
template <typename ObjectVisit, typename ArrayVisit>
auto visit_json_record(JsonReader& reader, std::string_view expectation, ObjectVisit&& object_visit,
                       ArrayVisit&& array_visit) -> decltype(object_visit(std::declval<JsonObjectAccess&>())) {
    using R = decltype(object_visit(std::declval<JsonObjectAccess&>()));
    auto next = reader.peek_after_whitespace();
    if (!next) return R(Unexpected(reader.eof_error("EOF while parsing a value")));
    if (*next == '{') return visit_json_object(reader, expectation, object_visit);
    if (*next == '[') return visit_json_array(reader, expectation, array_visit);
    return R(Unexpected(reader.invalid_type_error(expectation)));
}

// The members of one record (at most 64), in declaration order.
class JsonRecordFields {
public:
    explicit JsonRecordFields(std::span<const std::string_view> names) noexcept : names_(names) {}

    // The member's index, or unknown() for a key that names no member.
    std::size_t match(std::string_view key) const noexcept;
    std::size_t unknown() const noexcept { return names_.size(); }

    // Marks a member met; meeting it again fails with "duplicate field `<name>`" at once.
    JsonResult<void> mark_seen(const JsonReader& reader, std::size_t index);
    bool seen(std::size_t index) const noexcept { return index < 64 && (seen_ >> index) & 1U; }

    // When the object has ended (reader before its '}'): the first member in declaration order that is required and was
    // not met fails with "missing field `<name>`". `required` has one flag per member.
    JsonResult<void> check_required(const JsonReader& reader, std::span<const bool> required) const;

    // "unknown field `<key>`, expected ..." for records that refuse unknown members.
    JsonParseError unknown_field_error(const JsonReader& reader, std::string_view key) const;

private:
    std::span<const std::string_view> names_;
    std::uint64_t seen_ = 0;
};

enum class JsonUnknownMembers : std::uint8_t { Skip, Refuse };

// A decoded member moved into its field, for the `read_field` of a record: the decoding's error
// otherwise.
template <typename T>
JsonResult<void> store_json_field(JsonResult<T> value, T& target) {
    if (!value) return Unexpected(std::move(value).error());
    target = std::move(*value);
    return {};
}

// The member loop of a record object: each key is matched; a declared member met twice fails at
// once, before its ':'; an unknown one is skipped with its value (or refused); for a declared
// member the ':' is read and `read_field(index)` (returning JsonResult<void>) reads its value.
// Returns when the object has ended, the reader before its '}'.
template <typename ReadField>
JsonResult<void> read_json_object_members(JsonObjectAccess& access, JsonRecordFields& fields,
                                          JsonUnknownMembers unknown, ReadField&& read_field) {
    JsonReader& reader = access.reader;
    while (true) {
        auto more = json_map_has_next_key(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) return {};
        auto key = read_json_key(reader);
        if (!key) return Unexpected(std::move(key).error());
        const std::size_t index = fields.match(*key);
        if (index == fields.unknown()) {
            if (unknown == JsonUnknownMembers::Refuse) return Unexpected(fields.unknown_field_error(reader, *key));
            if (auto ok = skip_history_json_field_value(access); !ok) return ok;
            continue;
        }
        if (auto ok = fields.mark_seen(reader, index); !ok) return ok;
        if (auto ok = reader.expect_colon(); !ok) return ok;
        if (auto ok = read_field(index); !ok) return ok;
    }
}

}  // namespace sorrelbay::util::json
