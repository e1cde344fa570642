/*
 * Formats JSON error texts: a JsonParseError with its position, the fixed message shapes for
 * unknown, missing and duplicate fields and for invalid types, values and lengths, and the <found>
 * descriptions of scalars. format_json_float writes a double in positional notation.
 */
#include "base/json/json_error.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "base/bounded_text.hpp"
#include "base/text_escape.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"

namespace sorrelbay::util::json {

std::string JsonParseError::text() const {
    // An error without a position prints only its message; otherwise " at line L column C" is
    // appended.
    if (!has_position()) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonParseError json_data_error(std::string message) {
    JsonParseError error;
    error.category = JsonErrorCategory::Data;
    error.message = std::move(message);
    return error;
}

std::string bounded_text_of_json_error(const JsonParseError& error) {
    // The full text, position included, is bounded to 8192 characters before it becomes a log
    // value.
    return truncate_characters_with_marker(error.text(), kBoundedTextMaxCharacters);
}

std::string json_expected_names_text(const std::string_view* names, std::size_t count) {
    // With no names the result is empty, so an unknown-variant message then ends in "expected "
    // with nothing after it.
    if (count == 0) return {};
    return expected_names_text(std::span<const std::string_view>(names, count));
}

std::string json_unknown_variant_message(std::string_view text, const std::string_view* names, std::size_t count) {
    return "unknown variant `" + std::string(text) + "`, expected " + json_expected_names_text(names, count);
}

std::string json_unknown_field_message(std::string_view key, const std::string_view* names, std::size_t count) {
    // A type with no fields gets its own wording instead of an empty list.
    if (count == 0) return "unknown field `" + std::string(key) + "`, there are no fields";
    return "unknown field `" + std::string(key) + "`, expected " + json_expected_names_text(names, count);
}

std::string json_missing_field_message(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string json_duplicate_field_message(std::string_view name) {
    return "duplicate field `" + std::string(name) + "`";
}

std::string json_invalid_type_message(std::string_view found, std::string_view expectation) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expectation);
}

std::string json_invalid_value_message(std::string_view found, std::string_view expectation) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expectation);
}

std::string json_invalid_length_message(std::uint64_t length, std::string_view expectation) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expectation);
}

std::string json_found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string json_found_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string json_found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string json_found_float(double value) { return "floating point `" + format_json_float(value) + "`"; }

std::string json_found_string(std::string_view text) { return "string \"" + escape_json_found_text(text) + "\""; }

std::string format_json_float(double value) {
    // Shortest round-trip digits, then written out without an exponent.
    char buf[64];
    // Scientific to_chars without a precision yields a mantissa and an exponent of at least two
    // digits, e.g. 0.001 as "1e-03".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (res.ec != std::errc()) return "NaN";
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // Infinity and NaN contain 'n' or 'i' and are returned as to_chars wrote them, such as "inf"
    // or "-nan".
    if (sci.find_first_of("ni") != std::string_view::npos) return std::string(sci);  // inf, nan

    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t e_at = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_at);
    int exponent = 0;
    if (e_at != std::string_view::npos) {
        std::string_view exp_text = sci.substr(e_at + 1);
        // The '+' is removed because from_chars does not accept it; "-03" parses as -3.
        if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    // For 1.5e2 the digits are "15" and the point falls 3 digits in.
    const long point = 1L + exponent;  // decimal point position counted from the first digit
    const long count = static_cast<long>(digits.size());
    // Below one: 1e-03 has point -2, so two zeros follow "0." to give "0.001".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
}

std::string escape_json_found_text(std::string_view text) { return escape_literal_text(text); }

}  // namespace sorrelbay::util::json
