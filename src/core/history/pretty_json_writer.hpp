#pragma once

// The byte layout of history.json: objects and arrays open their entries on lines of their own,
// indented two spaces per level; a key is followed by ": "; an empty object or array is "{}" or
// "[]" on the line of its key. Members appear in the order they are written, which is each
// record's declaration order, never sorted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_enum.hpp"
#include "base/json/json_text_writer.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::history {

struct HistoryWriteError {
    std::string message;
    const std::string& text() const noexcept { return message; }
};

using HistoryWriteResult = Result<void, HistoryWriteError>;

inline constexpr std::string_view kJsonIndentUnit = "  ";

using ::sorrelbay::util::json::write_json_escaped_string;

// Appends the indent unit `count` times.
void write_json_indent(std::string& out, std::size_t count);

class PrettyJsonWriter {
public:
    PrettyJsonWriter();

    const std::string& text() const noexcept { return out_; }
    std::string take() && noexcept { return std::move(out_); }

    void begin_object();
    // end_pretty_json_object: a line feed and the indent before "}" only when a member was written.
    void end_object();
    void begin_array();
    void end_array();

    // Everything before a member's value: the separator, the indent, the key and ": ".
    void begin_member(std::string_view key);
    // Everything before an array element's value: the separator and the indent.
    void begin_element();

    std::string& out() noexcept { return out_; }

private:
    void begin_entry();
    void open(char bracket);
    void close(char bracket);

    std::string out_;
    // One flag per open object or array: has an entry been written yet?
    std::vector<bool> has_entry_;
};

// A text value. Texts must be valid UTF-8: the decoders refuse anything else, so writing it
// would leave a file that the next load has to move aside.
HistoryWriteResult write_json_text_value(PrettyJsonWriter& writer, std::string_view text);

HistoryWriteResult serialize_u32_json_field(PrettyJsonWriter& writer, std::string_view key, std::uint32_t value);
HistoryWriteResult serialize_u64_json_field(PrettyJsonWriter& writer, std::string_view key, std::uint64_t value);
HistoryWriteResult serialize_optional_u64_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                     std::optional<std::uint64_t> value);
HistoryWriteResult serialize_bool_json_field(PrettyJsonWriter& writer, std::string_view key, bool value);
HistoryWriteResult serialize_optional_bool_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                      std::optional<bool> value);
HistoryWriteResult serialize_string_json_field(PrettyJsonWriter& writer, std::string_view key, std::string_view value);
HistoryWriteResult serialize_optional_string_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                        const std::optional<std::string>& value);
HistoryWriteResult serialize_string_list_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                    const std::vector<std::string>& values);

// An enumeration by its one written name (aliases are only read, never written).
template <HistoryEnumeration E>
void write_history_enum_value(PrettyJsonWriter& writer, E value) {
    write_json_escaped_string(writer.out(), history_enum_name(value));
}

template <HistoryEnumeration E>
HistoryWriteResult serialize_enum_json_field(PrettyJsonWriter& writer, std::string_view key, E value) {
    writer.begin_member(key);
    write_history_enum_value(writer, value);
    return {};
}

template <HistoryEnumeration E>
HistoryWriteResult serialize_optional_enum_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                      std::optional<E> value) {
    writer.begin_member(key);
    if (value) {
        write_history_enum_value(writer, *value);
    } else {
        writer.out() += "null";
    }
    return {};
}

// A list of records, each written by `write_item(writer, item)` one level deeper; "[]" when empty.
template <typename T, typename WriteItem>
HistoryWriteResult serialize_object_list_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                    const std::vector<T>& items, WriteItem&& write_item) {
    writer.begin_member(key);
    writer.begin_array();
    for (const T& item : items) {
        writer.begin_element();
        if (HistoryWriteResult r = write_item(writer, item); !r) return r;
    }
    writer.end_array();
    return {};
}

// A nested record through its writer, or null when absent.
template <typename T, typename WriteItem>
HistoryWriteResult serialize_optional_object_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                        const std::optional<T>& value, WriteItem&& write_item) {
    writer.begin_member(key);
    if (!value) {
        writer.out() += "null";
        return {};
    }
    return write_item(writer, *value);
}

}  // namespace sorrelbay::core::history
