/*
 * Writes pretty-printed JSON text into a string buffer, plus the field writers that history
 * serialization uses on top of it. PrettyJsonWriter keeps a stack with one flag per open
 * container, recording whether that container has an entry yet. begin_member and begin_element
 * write the separator and indentation before each entry. close puts the closing bracket on its own
 * line only after at least one entry, so empty containers come out as {} or []. The field writers
 * first write the key and then the value, checking string values for valid UTF-8.
 */
#include "core/history/pretty_json_writer.hpp"

#include <charconv>

#include "base/utf.hpp"

namespace sorrelbay::core::history {

namespace {

void write_unsigned(std::string& out, std::uint64_t value) {
    // The largest uint64 value has 20 decimal digits, so 24 characters leave room and to_chars
    // cannot run out of space.
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
    static_cast<void>(ec);  // 24 digits always suffice
    out.append(digits, end);
}

}  // namespace

void write_json_indent(std::string& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.append(kJsonIndentUnit);
}

PrettyJsonWriter::PrettyJsonWriter() { out_.reserve(128); }

void PrettyJsonWriter::open(char bracket) {
    out_.push_back(bracket);
    has_entry_.push_back(false);
}

void PrettyJsonWriter::close(char bracket) {
    // An empty stack is tolerated: the bracket is appended without a newline.
    const bool had_entry = !has_entry_.empty() && has_entry_.back();
    if (!has_entry_.empty()) has_entry_.pop_back();
    if (had_entry) {
        out_.push_back('\n');
        // After the pop, the stack size is the depth of the closed container's parent. Closing a
        // non-empty top-level object gives a newline, no indent, then "}".
        write_json_indent(out_, has_entry_.size());
    }
    out_.push_back(bracket);
}

void PrettyJsonWriter::begin_object() { open('{'); }
void PrettyJsonWriter::end_object() { close('}'); }
void PrettyJsonWriter::begin_array() { open('['); }
void PrettyJsonWriter::end_array() { close(']'); }

// The first entry in a container gets "\n" and later ones ",\n", with one indent unit per open
// container. The second member of an object nested one level down gets ",\n" plus two units.
void PrettyJsonWriter::begin_entry() {
    if (!has_entry_.empty()) {
        out_ += has_entry_.back() ? ",\n" : "\n";
        has_entry_.back() = true;
    }
    write_json_indent(out_, has_entry_.size());
}

void PrettyJsonWriter::begin_member(std::string_view key) {
    begin_entry();
    write_json_escaped_string(out_, key);
    out_ += ": ";
}

void PrettyJsonWriter::begin_element() { begin_entry(); }

// Invalid UTF-8 fails before anything is appended, so only the key already written by the caller
// remains in the buffer.
HistoryWriteResult write_json_text_value(PrettyJsonWriter& writer, std::string_view text) {
    if (!util::is_valid_utf8(text)) return Unexpected(HistoryWriteError{"text is not valid UTF-8"});
    write_json_escaped_string(writer.out(), text);
    return {};
}

// The value goes through the 64-bit digit writer; the 32-bit value widens to it without loss.
HistoryWriteResult serialize_u32_json_field(PrettyJsonWriter& writer, std::string_view key, std::uint32_t value) {
    writer.begin_member(key);
    write_unsigned(writer.out(), value);
    return {};
}

HistoryWriteResult serialize_u64_json_field(PrettyJsonWriter& writer, std::string_view key, std::uint64_t value) {
    writer.begin_member(key);
    write_unsigned(writer.out(), value);
    return {};
}

// An absent value still writes the key, followed by the literal null.
HistoryWriteResult serialize_optional_u64_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                     std::optional<std::uint64_t> value) {
    writer.begin_member(key);
    if (value) {
        write_unsigned(writer.out(), *value);
    } else {
        writer.out() += "null";
    }
    return {};
}

HistoryWriteResult serialize_bool_json_field(PrettyJsonWriter& writer, std::string_view key, bool value) {
    writer.begin_member(key);
    writer.out() += value ? "true" : "false";
    return {};
}

HistoryWriteResult serialize_optional_bool_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                      std::optional<bool> value) {
    writer.begin_member(key);
    writer.out() += !value ? "null" : (*value ? "true" : "false");
    return {};
}

HistoryWriteResult serialize_string_json_field(PrettyJsonWriter& writer, std::string_view key,
                                               std::string_view value) {
    writer.begin_member(key);
    return write_json_text_value(writer, value);
}

HistoryWriteResult serialize_optional_string_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                        const std::optional<std::string>& value) {
    writer.begin_member(key);
    if (!value) {
        writer.out() += "null";
        return {};
    }
    return write_json_text_value(writer, *value);
}

// Each string becomes one indented element. The first invalid one returns its error at once,
// before end_array is reached.
HistoryWriteResult serialize_string_list_json_field(PrettyJsonWriter& writer, std::string_view key,
                                                    const std::vector<std::string>& values) {
    writer.begin_member(key);
    writer.begin_array();
    for (const std::string& value : values) {
        writer.begin_element();
        if (HistoryWriteResult r = write_json_text_value(writer, value); !r) return r;
    }
    writer.end_array();
    return {};
}

}  // namespace sorrelbay::core::history
