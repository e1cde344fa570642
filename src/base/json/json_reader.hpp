#pragma once

// The strict pull JSON reader: one forward pass over an in-memory input, exact positions and
// messages, a nesting budget for what is decoded, and skipping of unwanted values on an explicit
// bracket stack. Decoders take the reader by reference and advance it.
//
// Text mode reads input already known to be UTF-8; bytes mode (tool reports, files of other
// programs) also requires every string, key or value, to be valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json_error.hpp"

namespace sorrelbay::util::json {

enum class JsonInputMode : std::uint8_t { Text, Bytes };

enum class JsonNumberKind : std::uint8_t { Unsigned, Signed, Float };

// A number classified as the buffered values need it: non-negative integers up to 2^64-1 are
// unsigned, negative integers down to -2^63 signed, everything else (fractions, exponents, "-0",
// integers beyond 64 bits) a double.
struct JsonNumber {
    JsonNumberKind kind = JsonNumberKind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;

    std::string found() const;  // "integer `5`", "floating point `1.5`"
};

inline constexpr std::uint8_t kJsonNestingBudget = 128;

class JsonReader {
public:
    explicit JsonReader(std::string_view input, JsonInputMode mode = JsonInputMode::Text) noexcept
        : input_(input), mode_(mode) {}

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    std::string_view input() const noexcept { return input_; }
    JsonInputMode mode() const noexcept { return mode_; }
    std::size_t position() const noexcept { return pos_; }
    bool at_end() const noexcept { return pos_ >= input_.size(); }

    // Skips space, tab, line feed and carriage return; returns the next byte, none at the end.
    std::optional<char> peek_after_whitespace() noexcept;
    // Consumes one byte; the caller has seen it through peek_after_whitespace.
    void advance() noexcept {
        if (pos_ < input_.size()) ++pos_;
    }

    // ---- errors ----
    // At the byte at `offset`, or at the end of the input when offset is past it.
    JsonParseError error_at(std::size_t offset, JsonErrorCategory category, std::string message) const;
    JsonParseError syntax_error_at(std::size_t offset, std::string message) const {
        return error_at(offset, JsonErrorCategory::Syntax, std::move(message));
    }
    // "EOF while parsing ..." at the end of the input.
    JsonParseError eof_error(std::string message) const {
        return error_at(input_.size(), JsonErrorCategory::EndOfInput, std::move(message));
    }
    // A data error at the last byte consumed (just after the offending key or value).
    JsonParseError data_error_here(std::string message) const;
    // Gives an error without a position the reader's current one; keeps any position it has.
    void locate(JsonParseError& error) const;

    // ---- nesting ----
    // Takes one level for the bracket at `bracket_offset`; the 128th level fails.
    JsonResult<void> enter_nesting(std::size_t bracket_offset);
    void leave_nesting() noexcept {
        if (budget_ < kJsonNestingBudget) ++budget_;
    }

    // ---- tokens ----
    // Reader at '"'. Returns the text with escapes decoded; the view lives until the next string
    // is read.
    JsonResult<std::string_view> read_string_token();
    // Reader at '-' or a digit.
    JsonResult<JsonNumber> read_number_token();
    // Reader at the first letter of `word` (true, false or null).
    JsonResult<void> read_word(std::string_view word);
    // After optional whitespace, ':' ("expected `:`"; at the end "EOF while parsing an object").
    JsonResult<void> expect_colon();

    // The invalid-type error of the value that stands next (read to describe it), expecting
    // `expectation`. A malformed value gives its syntax error instead; a byte that starts no value
    // gives "expected value".
    JsonParseError invalid_type_error(std::string_view expectation);

    // Skips one well-formed value without building anything; brackets go on an explicit stack.
    // Skipped levels do not use the nesting budget, so any depth is fine, unless the document's
    // decoder asked for them to count (documents of other programs whose format says so).
    JsonResult<void> skip_value();
    void count_nesting_in_skipped_values() noexcept { skipped_levels_count_ = true; }

    // Key step of an object: true when a key follows (reader at its opening quote), false when the
    // object has ended (reader before the '}').
    JsonResult<bool> next_key(bool& first);
    // Element step of an array: true when an element follows, false when the array has ended
    // (reader before the ']').
    JsonResult<bool> next_element(bool& first);

    // Closing checks after a visit.
    JsonResult<void> close_array();
    JsonResult<void> close_object();

    // After the document: only whitespace may follow ("trailing characters").
    JsonResult<void> finish();

private:
    JsonResult<void> scan_string(bool decode);
    JsonResult<void> scan_number();
    JsonResult<char32_t> read_hex4();
    JsonResult<void> check_utf8_sequence();
    JsonResult<void> check_skipped_level();

    std::string_view input_;
    JsonInputMode mode_;
    std::size_t pos_ = 0;
    std::uint8_t budget_ = kJsonNestingBudget;
    std::string scratch_;           // unescaped string text
    std::string_view last_string_;  // result of the last decoded string
    std::string brackets_;          // the skipper's bracket stack
    bool skipped_levels_count_ = false;
};

// Object and array access: the reader plus a first-key / first-element flag.
struct JsonObjectAccess {
    JsonReader& reader;
    bool first = true;
};

struct JsonArrayAccess {
    JsonReader& reader;
    bool first = true;
};

JsonResult<bool> json_map_has_next_key(JsonObjectAccess& access);
JsonResult<bool> json_seq_has_next_element(JsonArrayAccess& access);

// Reader at a key's opening quote: the key text (escapes decoded; lives until the next string).
// The ':' is left for the caller, so a duplicate can be refused before it.
JsonResult<std::string_view> read_json_key(JsonReader& reader);

// Reads the ':' after an unknown key and skips its value.
JsonResult<void> skip_history_json_field_value(JsonObjectAccess& access);

// Opens a container: skips whitespace ("EOF while parsing a value" at the end), takes one nesting
// level and consumes the bracket. Any other value fails with the invalid-type error expecting
// `expectation`.
JsonResult<void> open_json_array(JsonReader& reader, std::string_view expectation);
JsonResult<void> open_json_object(JsonReader& reader, std::string_view expectation);

// Open, visit, give the level back, close. A visit error wins over a closing error. `visit` is
// called with the access and returns JsonResult<T>.
template <typename Visit>
auto visit_json_array(JsonReader& reader, std::string_view expectation, Visit&& visit)
    -> decltype(visit(std::declval<JsonArrayAccess&>())) {
    using R = decltype(visit(std::declval<JsonArrayAccess&>()));
    if (auto opened = open_json_array(reader, expectation); !opened) return R(Unexpected(std::move(opened).error()));
    JsonArrayAccess access{reader};
    R result = visit(access);
    reader.leave_nesting();
    if (!result) {
        reader.locate(result.error());
        return result;
    }
    if (auto closed = reader.close_array(); !closed) return R(Unexpected(std::move(closed).error()));
    return result;
}

template <typename Visit>
auto visit_json_object(JsonReader& reader, std::string_view expectation, Visit&& visit)
    -> decltype(visit(std::declval<JsonObjectAccess&>())) {
    using R = decltype(visit(std::declval<JsonObjectAccess&>()));
    if (auto opened = open_json_object(reader, expectation); !opened) return R(Unexpected(std::move(opened).error()));
    JsonObjectAccess access{reader};
    R result = visit(access);
    reader.leave_nesting();
    if (!result) {
        reader.locate(result.error());
        return result;
    }
    if (auto closed = reader.close_object(); !closed) return R(Unexpected(std::move(closed).error()));
    return result;
}

}  // namespace sorrelbay::util::json
