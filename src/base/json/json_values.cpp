/*
 * Reads typed scalars for decoders and buffers a whole value into a JsonContent tree. Each typed
 * reader first peeks past whitespace and reports EOF, or the invalid-type error, when the next
 * byte cannot start the wanted value; only then does it consume a token, so a wrong value is
 * described rather than half-read. The buffering walk keeps open arrays and objects as frames on a
 * vector instead of recursing. Each frame holds one nesting level from the reader until its
 * bracket closes.
 */
#include "base/json/json_values.hpp"

#include <limits>

namespace sorrelbay::util::json {

namespace {

// '-' or a digit are the only bytes a JSON number can start with; anything else goes to the
// caller's non-number path.
bool starts_number(char c) noexcept { return c == '-' || (c >= '0' && c <= '9'); }

// Reads a number for an unsigned field and applies `check` to it; other values are the
// invalid-type error expecting `expectation`.
template <typename T, typename Check>
JsonResult<T> read_unsigned(JsonReader& reader, std::string_view expectation, Check&& check) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    if (!starts_number(*next)) return Unexpected(reader.invalid_type_error(expectation));
    auto number = reader.read_number_token();
    if (!number) return Unexpected(std::move(number).error());
    auto value = check(*number);
    // The check's errors come from json_data_error without a position, so they get the reader's
    // current one, just after the number.
    if (!value) reader.locate(value.error());
    return value;
}

}  // namespace

JsonResult<std::uint64_t> json_number_as_u64(const JsonNumber& number) {
    switch (number.kind) {
        case JsonNumberKind::Unsigned: return number.unsigned_value;
        // Example: -5 is an integer of the wrong sign and gets the invalid-value error, while 1.5
        // or 1e3 falls through to the invalid-type error below.
        case JsonNumberKind::Signed:
            return Unexpected(json_data_error(json_invalid_value_message(number.found(), "u64")));
        case JsonNumberKind::Float: break;
    }
    return Unexpected(json_data_error(json_invalid_type_message(number.found(), "u64")));
}

JsonResult<std::uint32_t> json_number_as_u32(const JsonNumber& number) {
    switch (number.kind) {
        case JsonNumberKind::Unsigned:
            // Example: 4294967296 is Unsigned but exceeds 2^32-1, so it fails with the
            // invalid-value error; 4294967295 converts exactly.
            if (number.unsigned_value > std::numeric_limits<std::uint32_t>::max()) {
                return Unexpected(json_data_error(json_invalid_value_message(number.found(), "u32")));
            }
            return static_cast<std::uint32_t>(number.unsigned_value);
        case JsonNumberKind::Signed:
            return Unexpected(json_data_error(json_invalid_value_message(number.found(), "u32")));
        case JsonNumberKind::Float: break;
    }
    return Unexpected(json_data_error(json_invalid_type_message(number.found(), "u32")));
}

JsonResult<std::uint64_t> read_history_json_u64(JsonReader& reader) {
    return read_unsigned<std::uint64_t>(reader, "u64", json_number_as_u64);
}

JsonResult<std::uint32_t> read_history_json_u32(JsonReader& reader) {
    return read_unsigned<std::uint32_t>(reader, "u32", json_number_as_u32);
}

JsonResult<bool> read_history_json_bool(JsonReader& reader) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    // Only the first byte chooses the word, and read_word checks the rest, so "tru" fails with its
    // syntax error rather than the invalid-type one.
    if (*next == 't' || *next == 'f') {
        const bool value = *next == 't';
        if (auto ok = reader.read_word(value ? "true" : "false"); !ok) return Unexpected(std::move(ok).error());
        return value;
    }
    return Unexpected(reader.invalid_type_error("a boolean"));
}

JsonResult<std::string> read_history_json_string(JsonReader& reader) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    if (*next != '"') return Unexpected(reader.invalid_type_error("a string"));
    auto text = reader.read_string_token();
    if (!text) return Unexpected(std::move(text).error());
    // The text is copied because the token view is reused by the next string read.
    return std::string(*text);
}

JsonResult<std::optional<std::string>> read_history_json_optional_string(JsonReader& reader) {
    return read_json_optional(reader, read_history_json_string);
}

JsonResult<void> expect_json_null_unit_value(JsonReader& reader) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    // read_word checks the whole word, so "nul" fails as a syntax error, not as the unit
    // invalid-type error.
    if (*next == 'n') return reader.read_word("null");
    return Unexpected(reader.invalid_type_error("unit"));
}

// ---- buffering ----

namespace {

// One open container on the build stack. It holds the node being filled, the pending member key
// for an object (set once the key is read, moved into the member by attach) and the first flag
// handed to next_element or next_key.
struct BufferFrame {
    JsonContent node;
    std::string key;  // the member whose value is being read (objects)
    bool first = true;
};

void attach(BufferFrame& frame, JsonContent value) {
    if (frame.node.kind == JsonContentKind::Array) {
        frame.node.elements.push_back(std::move(value));
    } else {
        // The key is moved out and cleared so the next member starts empty; array frames never
        // touch it.
        frame.node.members.emplace_back(std::move(frame.key), std::move(value));
        frame.key.clear();
    }
}

JsonResult<JsonContent> scalar_content(JsonReader& reader, char first_byte) {
    switch (first_byte) {
        case '"': {
            auto text = reader.read_string_token();
            if (!text) return Unexpected(std::move(text).error());
            return JsonContent::of_string(std::string(*text));
        }
        case 'n':
            if (auto ok = reader.read_word("null"); !ok) return Unexpected(std::move(ok).error());
            return JsonContent::null();
        case 't':
            if (auto ok = reader.read_word("true"); !ok) return Unexpected(std::move(ok).error());
            return JsonContent::of_bool(true);
        case 'f':
            if (auto ok = reader.read_word("false"); !ok) return Unexpected(std::move(ok).error());
            return JsonContent::of_bool(false);
        default: break;
    }
    // This is reached for any byte other than a quote, n, t, f, '-' or a digit, such as ']' or
    // '+'. Nothing has been consumed, so the error points at that byte.
    if (!starts_number(first_byte)) {
        return Unexpected(reader.syntax_error_at(reader.position(), "expected value"));
    }
    auto number = reader.read_number_token();
    if (!number) return Unexpected(std::move(number).error());
    // The kinds map one to one onto content kinds, so a buffered number keeps the classification
    // the direct readers see.
    switch (number->kind) {
        case JsonNumberKind::Unsigned: return JsonContent::of_unsigned(number->unsigned_value);
        case JsonNumberKind::Signed: return JsonContent::of_signed(number->signed_value);
        case JsonNumberKind::Float: break;
    }
    return JsonContent::of_float(number->float_value);
}

// Builds values on an explicit stack.
JsonResult<JsonContent> build_content(JsonReader& reader, std::vector<BufferFrame>& stack) {
    // need_value switches between two phases: reading a value (a scalar or an opening bracket),
    // and stepping the top frame to its next key or element, or to its end.
    bool need_value = true;
    while (true) {
        if (need_value) {
            auto next = reader.peek_after_whitespace();
            if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
            if (*next == '[' || *next == '{') {
                // The level is taken while the reader still stands at the bracket, so a depth
                // error points at the bracket itself.
                if (auto ok = reader.enter_nesting(reader.position()); !ok) return Unexpected(std::move(ok).error());
                reader.advance();
                stack.push_back({*next == '[' ? JsonContent::array() : JsonContent::object(), {}, true});
                need_value = false;
                continue;
            }
            auto scalar = scalar_content(reader, *next);
            if (!scalar) return scalar;
            // With no open container the scalar is the whole value; for example, the input 42
            // returns here at once.
            if (stack.empty()) return scalar;
            attach(stack.back(), std::move(*scalar));
            need_value = false;
            continue;
        }

        BufferFrame& top = stack.back();
        const bool is_array = top.node.kind == JsonContentKind::Array;
        // For objects, next_key leaves the reader at the key's opening quote, so read_string_token
        // can follow directly.
        auto more = is_array ? reader.next_element(top.first) : reader.next_key(top.first);
        if (!more) return Unexpected(std::move(more).error());
        if (*more) {
            if (!is_array) {
                auto key = reader.read_string_token();
                if (!key) return Unexpected(std::move(key).error());
                top.key.assign(key->data(), key->size());
                if (auto ok = reader.expect_colon(); !ok) return Unexpected(std::move(ok).error());
            }
            need_value = true;
            continue;
        }
        // The level is given back before the closing check, in the same order as visit_json_array
        // and visit_json_object.
        reader.leave_nesting();
        if (auto closed = is_array ? reader.close_array() : reader.close_object(); !closed) {
            return Unexpected(std::move(closed).error());
        }
        // The node is moved out before pop_back, which destroys the frame that top refers to.
        // Example: [1,[2]] closes the inner frame and attaches [2] to the outer one, then closes
        // the outer frame and returns it.
        JsonContent done = std::move(top.node);
        stack.pop_back();
        if (stack.empty()) return done;
        attach(stack.back(), std::move(done));
    }
}

}  // namespace

JsonResult<JsonContent> buffer_history_json_value_as_content(JsonReader& reader) {
    // A fresh stack is made for each call, so no frames carry over between values.
    std::vector<BufferFrame> stack;
    return build_content(reader, stack);
}

JsonResult<std::string> next_json_key_as_content(JsonReader& reader) {
    auto key = read_json_key(reader);
    if (!key) return Unexpected(std::move(key).error());
    return std::string(*key);
}

}  // namespace sorrelbay::util::json
