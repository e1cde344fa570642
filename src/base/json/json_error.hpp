#pragma once

// The decoding error of every JSON reader in the program, and the texts its messages are built from.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace sorrelbay::util::json {

enum class JsonErrorCategory : std::uint8_t {
    EndOfInput,  // the document stopped in the middle
    Syntax,      // not one well-formed JSON document, or something follows it
    Data,        // well-formed JSON that does not fit the record
};

struct JsonParseError {
    JsonErrorCategory category = JsonErrorCategory::Data;
    std::string message;
    // Line counted from 1; 0 means the error has no position yet (the reader that hands it up adds
    // one). Column: the offending byte's place within its line counted from 1; at the end of the
    // input, the length of the last line.
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    bool has_position() const noexcept { return line != 0; }

    // The message, then " at line L column C" when the error has a position.
    std::string text() const;
};

template <typename T>
using JsonResult = Result<T, JsonParseError>;

// A data error without a position yet.
JsonParseError json_data_error(std::string message);

// The display text cut to its first 8192 characters, "…[truncated]" appended when it was longer.
std::string bounded_text_of_json_error(const JsonParseError& error);

// ---- message texts ----

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string json_expected_names_text(const std::string_view* names, std::size_t count);

std::string json_unknown_variant_message(std::string_view text, const std::string_view* names, std::size_t count);
std::string json_unknown_field_message(std::string_view key, const std::string_view* names, std::size_t count);
std::string json_missing_field_message(std::string_view name);
std::string json_duplicate_field_message(std::string_view name);
std::string json_invalid_type_message(std::string_view found, std::string_view expectation);
std::string json_invalid_value_message(std::string_view found, std::string_view expectation);
std::string json_invalid_length_message(std::uint64_t length, std::string_view expectation);

// The <found> descriptions of the value met.
std::string json_found_bool(bool value);
std::string json_found_unsigned(std::uint64_t value);
std::string json_found_signed(std::int64_t value);
std::string json_found_float(double value);
std::string json_found_string(std::string_view text);

// The shortest decimal text that reads back to the same double, in plain notation, with ".0"
// added when it has no decimal point (2.0 stays "2.0", 1e3 is "1000.0").
std::string format_json_float(double value);

// Control characters, double quotes and backslashes written as escapes.
std::string escape_json_found_text(std::string_view text);

}  // namespace sorrelbay::util::json
