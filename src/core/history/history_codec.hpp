#pragma once

// Table-driven decoding of history records. Every record, list, enumeration and value of
// history.json is read by one HistoryCodec, in two ways: streaming, from the reader over the file
// text, and buffered, from a value read whole before its type was known (a details payload that
// comes before its `type`). Both follow the same rules; the buffered one words three errors its
// own way and leaves positions to its caller.
//
// A record type opts in by specialising HistoryRecord with its name and its members in declared
// order. Nesting is bounded: every container decoded takes a level of the reader's budget, and a
// buffered value is no deeper than the budget let it be built.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/history/history_enum.hpp"
#include "base/json/json_content.hpp"
#include "base/json/json_content_readers.hpp"
#include "base/json/json_enum.hpp"
#include "base/json/json_error.hpp"
#include "base/json/json_lists.hpp"
#include "base/json/json_reader.hpp"
#include "base/json/json_record.hpp"
#include "base/json/json_values.hpp"

namespace sorrelbay::core::history {

namespace json = util::json;
using json::JsonContent;
using json::JsonContentKind;
using json::JsonParseError;
using json::JsonReader;
using json::JsonResult;

// How a member reads when its key is missing, and whether the array form may stop before it.
enum class FieldPresence : std::uint8_t {
    Required,   // missing key: "missing field"; array element required
    Optional,   // missing key or null: absent; array element required (null stands for absent)
    Defaulted,  // missing key: the member's default; the array may end before it
};

template <typename R, typename T>
struct HistoryField {
    using Record = R;
    using Value = T;
    std::string_view key;
    T R::*member;
    FieldPresence presence;
};

template <typename R, typename T>
constexpr HistoryField<R, T> required_field(std::string_view key, T R::*member) {
    return {key, member, FieldPresence::Required};
}
template <typename R, typename T>
constexpr HistoryField<R, T> optional_field(std::string_view key, T R::*member) {
    return {key, member, FieldPresence::Optional};
}
template <typename R, typename T>
constexpr HistoryField<R, T> defaulted_field(std::string_view key, T R::*member) {
    return {key, member, FieldPresence::Defaulted};
}

// Specialised per record: `static constexpr std::string_view name` and
// `static constexpr std::tuple<HistoryField...> fields`.
template <typename R>
struct HistoryRecord;

template <typename R>
concept HistoryRecordType = requires {
    HistoryRecord<R>::name;
    HistoryRecord<R>::fields;
};

template <typename T>
struct HistoryCodec;

inline JsonParseError history_error(std::string message) { return json::json_data_error(std::move(message)); }

// ---- scalar values ----

template <>
struct HistoryCodec<std::string> {
    static JsonResult<std::string> read(JsonReader& reader) { return json::read_history_json_string(reader); }
    static JsonResult<std::string> from_content(const JsonContent& content) { return json::json_content_as_string(content); }
};

template <>
struct HistoryCodec<std::uint64_t> {
    static JsonResult<std::uint64_t> read(JsonReader& reader) { return json::read_history_json_u64(reader); }
    static JsonResult<std::uint64_t> from_content(const JsonContent& content) { return json::json_content_as_u64(content); }
};

template <>
struct HistoryCodec<std::uint32_t> {
    static JsonResult<std::uint32_t> read(JsonReader& reader) { return json::read_history_json_u32(reader); }
    static JsonResult<std::uint32_t> from_content(const JsonContent& content) { return json::json_content_as_u32(content); }
};

template <>
struct HistoryCodec<bool> {
    static JsonResult<bool> read(JsonReader& reader) { return json::read_history_json_bool(reader); }
    static JsonResult<bool> from_content(const JsonContent& content) { return json::json_content_as_bool(content); }
};

// ---- enumerations: a name string, or a one-key object whose value is null ----

template <HistoryEnumeration E>
struct HistoryCodec<E> {
    static json::JsonEnumTable table() { return json::JsonEnumTable{HistoryEnum<E>::accepted}; }
    static JsonResult<E> read(JsonReader& reader) { return json::decode_json_enum_as<E>(reader, table()); }
    static JsonResult<E> from_content(const JsonContent& content) {
        auto index = json::decode_json_enum_from_content(content, table());
        if (!index) return Unexpected(std::move(index).error());
        return static_cast<E>(*index);
    }
};

// ---- optional values: null is absent ----

template <typename T>
struct HistoryCodec<std::optional<T>> {
    static JsonResult<std::optional<T>> read(JsonReader& reader) {
        return json::read_json_optional(reader, [](JsonReader& r) { return HistoryCodec<T>::read(r); });
    }
    static JsonResult<std::optional<T>> from_content(const JsonContent& content) {
        if (content.kind == JsonContentKind::Null) return std::optional<T>();
        auto value = HistoryCodec<T>::from_content(content);
        if (!value) return Unexpected(std::move(value).error());
        return std::optional<T>(std::move(*value));
    }
};

// ---- lists: a JSON array of any length; the first failing element fails the list ----

inline constexpr std::string_view kSequenceExpectation = "a sequence";

template <typename T>
struct HistoryCodec<std::vector<T>> {
    static JsonResult<std::vector<T>> read(JsonReader& reader) { return json::read_json_list(reader, HistoryCodec<T>::read); }
    static JsonResult<std::vector<T>> from_content(const JsonContent& content) {
        if (content.kind != JsonContentKind::Array) {
            return Unexpected(history_error(
                json::json_invalid_type_message(json::json_found_of_content(content), kSequenceExpectation)));
        }
        std::vector<T> out;
        out.reserve(content.elements.size());
        for (const auto& element : content.elements) {
            auto value = HistoryCodec<T>::from_content(element);
            if (!value) return Unexpected(std::move(value).error());
            out.push_back(std::move(*value));
        }
        return out;
    }
};

// ---- records: an object with named members, or an array of the members in declared order ----

namespace detail {

template <typename R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(HistoryRecord<R>::fields)>>;

template <typename R>
constexpr auto field_keys() {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                      HistoryRecord<R>::fields);
}

template <typename R>
constexpr auto field_presences() {
    return std::apply([](const auto&... f) { return std::array<FieldPresence, sizeof...(f)>{f.presence...}; },
                      HistoryRecord<R>::fields);
}

template <typename R>
std::size_t field_index(std::string_view key) {
    static constexpr auto keys = field_keys<R>();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return keys.size();
}

template <typename R>
std::string struct_expectation() {
    return "struct " + std::string(HistoryRecord<R>::name);
}

template <typename R>
std::string struct_length_expectation() {
    return struct_expectation<R>() + " with " + std::to_string(field_count<R>) + " elements";
}

// Decodes member `index` (known only at run time) of `out` with `decode(codec_tag, ...)`.
template <typename R, std::size_t I = 0, typename Decode>
JsonResult<void> decode_field_at(R& out, std::size_t index, Decode&& decode) {
    if constexpr (I == field_count<R>) {
        return {};
    } else {
        if (index == I) {
            const auto& field = std::get<I>(HistoryRecord<R>::fields);
            using T = typename std::remove_cvref_t<decltype(field)>::Value;
            auto value = decode(static_cast<HistoryCodec<T>*>(nullptr));
            if (!value) return Unexpected(std::move(value).error());
            out.*field.member = std::move(*value);
            return {};
        }
        return decode_field_at<R, I + 1>(out, index, std::forward<Decode>(decode));
    }
}

// After an object: the first required member not met, in declared order. Without a position;
// the streaming reader places it at the closing brace.
template <typename R, std::size_t N>
JsonResult<void> check_missing(const std::array<bool, N>& seen) {
    static constexpr auto keys = field_keys<R>();
    static constexpr auto presences = field_presences<R>();
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i] && presences[i] == FieldPresence::Required) {
            return Unexpected(history_error(json::json_missing_field_message(keys[i])));
        }
    }
    return {};
}

// A missing-member error of a streaming object, at the closing brace the reader stands before.
inline JsonParseError at_closing_brace(const JsonReader& reader, JsonParseError error) {
    return reader.error_at(reader.position(), error.category, std::move(error.message));
}

template <typename R>
JsonResult<R> read_record_object(json::JsonObjectAccess& access) {
    static constexpr auto keys = field_keys<R>();
    std::array<bool, field_count<R>> seen{};
    R out{};
    while (true) {
        auto more = json::json_map_has_next_key(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) break;
        auto key = json::read_json_key(access.reader);
        if (!key) return Unexpected(std::move(key).error());
        const std::size_t index = field_index<R>(*key);
        if (index == keys.size()) {
            if (auto skipped = json::skip_history_json_field_value(access); !skipped) {
                return Unexpected(std::move(skipped).error());
            }
            continue;
        }
        if (seen[index]) return Unexpected(access.reader.data_error_here(json::json_duplicate_field_message(keys[index])));
        seen[index] = true;
        if (auto colon = access.reader.expect_colon(); !colon) return Unexpected(std::move(colon).error());
        auto decoded = decode_field_at<R>(out, index, [&access](auto* codec) {
            return std::remove_pointer_t<decltype(codec)>::read(access.reader);
        });
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    if (auto missing = check_missing<R>(seen); !missing) {
        return Unexpected(at_closing_brace(access.reader, std::move(missing).error()));
    }
    return out;
}

template <typename R>
JsonResult<R> read_record_array(json::JsonArrayAccess& access) {
    static constexpr auto presences = field_presences<R>();
    R out{};
    for (std::size_t i = 0; i < presences.size(); ++i) {
        auto more = json::json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) {
            if (presences[i] == FieldPresence::Defaulted) continue;
            return Unexpected(history_error(json::json_invalid_length_message(i, struct_length_expectation<R>())));
        }
        auto decoded = decode_field_at<R>(out, i, [&access](auto* codec) {
            return std::remove_pointer_t<decltype(codec)>::read(access.reader);
        });
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    return out;
}

template <typename R>
JsonResult<R> record_from_object_content(const JsonContent& content) {
    static constexpr auto keys = field_keys<R>();
    std::array<bool, field_count<R>> seen{};
    R out{};
    for (const auto& [key, member_value] : content.members) {
        const std::size_t index = field_index<R>(key);
        if (index == keys.size()) continue;
        if (seen[index]) return Unexpected(history_error(json::json_duplicate_field_message(keys[index])));
        seen[index] = true;
        // Captured by an explicit name: clang 14 cannot capture a structured binding.
        const auto& value = member_value;
        auto decoded = decode_field_at<R>(out, index, [&value](auto* codec) {
            return std::remove_pointer_t<decltype(codec)>::from_content(value);
        });
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    if (auto missing = check_missing<R>(seen); !missing) return Unexpected(std::move(missing).error());
    return out;
}

template <typename R>
JsonResult<R> record_from_array_content(const JsonContent& content) {
    static constexpr auto presences = field_presences<R>();
    const auto& elements = content.elements;
    R out{};
    std::size_t consumed = 0;
    for (std::size_t i = 0; i < presences.size(); ++i) {
        if (consumed == elements.size()) {
            if (presences[i] == FieldPresence::Defaulted) continue;
            return Unexpected(history_error(json::json_invalid_length_message(i, struct_length_expectation<R>())));
        }
        const auto& element = elements[consumed++];
        auto decoded = decode_field_at<R>(out, i, [&element](auto* codec) {
            return std::remove_pointer_t<decltype(codec)>::from_content(element);
        });
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    if (consumed != elements.size()) {
        return Unexpected(history_error(
            json::json_invalid_length_message(elements.size(), json::json_elements_in_sequence_text(consumed))));
    }
    return out;
}

}  // namespace detail

template <HistoryRecordType R>
struct HistoryCodec<R> {
    static JsonResult<R> read(JsonReader& reader) {
        return json::visit_json_record(reader, detail::struct_expectation<R>(), detail::read_record_object<R>,
                                       detail::read_record_array<R>);
    }
    static JsonResult<R> from_content(const JsonContent& content) {
        if (content.kind == JsonContentKind::Object) return detail::record_from_object_content<R>(content);
        if (content.kind == JsonContentKind::Array) return detail::record_from_array_content<R>(content);
        return Unexpected(history_error(
            json::json_invalid_type_message(json::json_found_of_content(content), detail::struct_expectation<R>())));
    }
};

}  // namespace sorrelbay::core::history
