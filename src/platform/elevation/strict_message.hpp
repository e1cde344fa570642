#pragma once

// The decoding rules of the elevated helper's messages, applied to a value read whole: a record
// with a closed member list, and a message tagged by one member. Both accept the object form and
// the array form (fields in declaration order). Unknown members, repeated members, missing members
// and a wrong number of elements are refused. Errors have no position; the entry point that read
// the value adds one.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/json/json_content.hpp"
#include "base/json/json_error.hpp"

namespace sorrelbay::platform::elevation {

// The values of a record's or variant's fields in declaration order; they point into the decoded
// value and live as long as it does.
using MessageFields = std::vector<const util::json::JsonContent*>;

// A record: an object holding exactly the named members (any order), or an array of exactly that
// many elements. `expectation` names it in errors ("struct HelperResponse").
util::json::JsonResult<MessageFields> split_closed_record(const util::json::JsonContent& value,
                                                          std::span<const std::string_view> fields,
                                                          std::string_view expectation);

struct TaggedVariant {
    std::string_view name;
    std::span<const std::string_view> fields;
};

struct TaggedFields {
    std::size_t variant = 0;
    MessageFields fields;
};

// A tagged message. Object form: the member `tag_key` (anywhere, once) holds a string naming a
// variant; the other members are that variant's fields, all required, nothing else allowed, except
// that a variant without fields ignores further members. Array form: the tag first, then exactly
// the variant's fields.
util::json::JsonResult<TaggedFields> split_tagged_message(const util::json::JsonContent& value, std::string_view tag_key,
                                                          std::span<const TaggedVariant> variants,
                                                          std::string_view expectation);

}  // namespace sorrelbay::platform::elevation
