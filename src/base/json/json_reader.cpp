/*
 * A pull tokenizer over a JSON text held as a view, with pos_ as the only cursor. Decoders peek at
 * the next non-whitespace byte, then call the token readers (strings, numbers, literal words) or
 * the container steps: open_json_array/open_json_object, next_element/next_key per item,
 * close_array/close_object at the end, and finish after the document. Errors carry a line and
 * column derived from a byte offset, and data errors raised later are located at the last byte
 * consumed. Nesting is bounded by budget_, which enter_nesting lowers for each container opened.
 * skip_value walks unwanted values without recursion, using brackets_ as its stack and checking
 * the same budget.
 */
#include "base/json/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "base/utf.hpp"

namespace sorrelbay::util::json {

namespace {

// Raised for any raw byte below 0x20 inside a string, in every input mode.
constexpr std::string_view kControlCharacterMessage =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Only the four JSON whitespace bytes are skipped; form feed or vertical tab between tokens is an
// error elsewhere.
bool is_whitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// -1 marks a non-hex byte, which read_hex4 turns into an "invalid escape" error.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal exponent of the first significant digit of a JSON number text that has one, with the
// exponent part saturated; used only to tell an overflow from an underflow.
long long magnitude_of(std::string_view text) noexcept {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    long long int_digits = 0;
    long long leading_fraction_zeros = 0;
    bool nonzero_in_int = false;
    bool seen_nonzero = false;
    while (i < text.size() && is_digit(text[i])) {
        if (text[i] != '0') nonzero_in_int = true;
        // Counting starts at the first nonzero digit; for "0.5" the integer part adds nothing and
        // the fraction decides.
        if (nonzero_in_int) ++int_digits;
        ++i;
    }
    seen_nonzero = nonzero_in_int;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            // Leading fraction zeros count only when the integer part was all zero; once a nonzero
            // digit is seen, later digits do not change the result.
            if (!seen_nonzero) {
                if (text[i] == '0') {
                    ++leading_fraction_zeros;
                } else {
                    seen_nonzero = true;
                }
            }
            ++i;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        // Accumulation stops once the exponent reaches 2^40, so an exponent with thousands of
        // digits cannot overflow long long. The remaining digits are still consumed.
        constexpr long long kCap = 1LL << 40;
        while (i < text.size() && is_digit(text[i])) {
            if (exponent < kCap) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negative) exponent = -exponent;
    }
    // Examples: "123.4e5" gives 3 integer digits, base 2, result 7; "0.0012e-400" gives 2 leading
    // zeros, base -3, result -403. Only the sign of the result is used.
    const long long base = nonzero_in_int ? int_digits - 1 : -(leading_fraction_zeros + 1);
    return base + exponent;
}

}  // namespace

// This text describes the number in invalid-type messages. Float leaves the switch and shares the
// final return.
std::string JsonNumber::found() const {
    switch (kind) {
        case JsonNumberKind::Unsigned: return json_found_unsigned(unsigned_value);
        case JsonNumberKind::Signed: return json_found_signed(signed_value);
        case JsonNumberKind::Float: break;
    }
    return json_found_float(float_value);
}

// Consumes the whitespace but not the byte it returns. At end of input pos_ equals the size and
// nullopt comes back.
std::optional<char> JsonReader::peek_after_whitespace() noexcept {
    while (pos_ < input_.size() && is_whitespace(input_[pos_])) ++pos_;
    if (pos_ >= input_.size()) return std::nullopt;
    return input_[pos_];
}

JsonParseError JsonReader::error_at(std::size_t offset, JsonErrorCategory category, std::string message) const {
    JsonParseError error;
    error.category = category;
    error.message = std::move(message);
    const bool at_end = offset >= input_.size();
    const std::size_t end = at_end ? input_.size() : offset;
    const std::string_view before = input_.substr(0, end);
    error.line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    error.column = static_cast<std::uint64_t>(end - line_start) + (at_end ? 0 : 1);
    return error;
}

// Positioned at the last byte consumed, so a value already read is blamed on its final byte.
JsonParseError JsonReader::data_error_here(std::string message) const {
    JsonParseError error = json_data_error(std::move(message));
    locate(error);
    return error;
}

void JsonReader::locate(JsonParseError& error) const {
    if (error.has_position()) return;
    if (pos_ == 0) {
        error.line = 1;
        error.column = 0;
        return;
    }
    const JsonParseError placed = error_at(pos_ - 1, error.category, {});
    error.line = placed.line;
    error.column = placed.column;
}

// Refuses once budget_ is 1 or less, so the budget never drops below 1. The error points at the
// opening bracket passed in.
JsonResult<void> JsonReader::enter_nesting(std::size_t bracket_offset) {
    if (budget_ <= 1) return Unexpected(syntax_error_at(bracket_offset, "recursion limit exceeded"));
    --budget_;
    return {};
}

// Compares byte by byte and stops at the first mismatch: "nul" at end of input is an EOF error,
// while "nux" fails at the 'x'.
JsonResult<void> JsonReader::read_word(std::string_view word) {
    for (char expected : word) {
        if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a value"));
        if (input_[pos_] != expected) return Unexpected(syntax_error_at(pos_, "expected ident"));
        ++pos_;
    }
    return {};
}

// Skips whitespace and consumes exactly one ':'. A missing colon is reported at the byte found
// instead.
JsonResult<void> JsonReader::expect_colon() {
    auto next = peek_after_whitespace();
    if (!next) return Unexpected(eof_error("EOF while parsing an object"));
    if (*next != ':') return Unexpected(syntax_error_at(pos_, "expected `:`"));
    ++pos_;
    return {};
}

// Reads exactly four hex digits, in either case, most significant first: "00e9" gives 0xE9. Each
// digit is consumed as it is read.
JsonResult<char32_t> JsonReader::read_hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a string"));
        const int digit = hex_value(input_[pos_]);
        if (digit < 0) return Unexpected(syntax_error_at(pos_, "invalid escape"));
        value = value * 16 + static_cast<char32_t>(digit);
        ++pos_;
    }
    return value;
}

// Reader at a byte >= 0x80 inside a string, in bytes mode: one well-formed UTF-8 sequence must
// stand there (no overlong forms, no surrogates, nothing above U+10FFFF).
JsonResult<void> JsonReader::check_utf8_sequence() {
    // The lead byte fixes the length. C0, C1, F5 and above, and bare continuation bytes are
    // refused outright. For E0, ED, F0 and F4 only the first continuation byte's range is
    // narrowed: ED A0 80 (which would be U+D800) fails because A0 exceeds 9F.
    const std::size_t start = pos_;
    const auto b0 = static_cast<unsigned char>(input_[start]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return Unexpected(syntax_error_at(start, "invalid unicode code point"));
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of input is an EOF error, not a code point error. Both
        // kinds of failure leave pos_ at the lead byte.
        if (start + i >= input_.size()) return Unexpected(eof_error("EOF while parsing a string"));
        const auto b = static_cast<unsigned char>(input_[start + i]);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return Unexpected(syntax_error_at(start, "invalid unicode code point"));
    }
    // pos_ moves past the whole sequence only once every continuation byte has passed its check.
    pos_ = start + length;
    return {};
}

// Reader at '"'. With `decode`, the text ends up in last_string_ (a view of the input when the
// string holds no escape, else of the scratch buffer).
JsonResult<void> JsonReader::scan_string(bool decode) {
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    bool escaped = false;
    if (decode) scratch_.clear();
    // Runs of plain text are copied lazily. They are appended to scratch_ only when an escape or
    // the closing quote is met, so a string without escapes is never copied.
    std::size_t copied_until = start;  // input before this offset is already in scratch_

    while (true) {
        if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(input_[pos_]);
        if (c == '"') {
            // A view into scratch_ stays valid only until the next decoding scan clears scratch_.
            // A view into the input lives as long as the input.
            if (decode) {
                if (escaped) {
                    scratch_.append(input_.substr(copied_until, pos_ - copied_until));
                    last_string_ = scratch_;
                } else {
                    last_string_ = input_.substr(start, pos_ - start);
                }
            }
            ++pos_;
            return {};
        }
        if (c < 0x20) return Unexpected(syntax_error_at(pos_, std::string(kControlCharacterMessage)));
        // In bytes mode every non-ASCII byte must begin a valid UTF-8 sequence. In any other mode
        // such bytes pass through unchecked, like plain text.
        if (c >= 0x80 && mode_ == JsonInputMode::Bytes) {
            if (auto ok = check_utf8_sequence(); !ok) return ok;
            continue;
        }
        if (c != '\\') {
            ++pos_;
            continue;
        }

        // An escape.
        if (decode) scratch_.append(input_.substr(copied_until, pos_ - copied_until));
        escaped = true;
        ++pos_;
        if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a string"));
        const char e = input_[pos_];
        char simple = 0;
        switch (e) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': break;
            // Only the eight JSON escape letters and 'u' are accepted. Any other letter fails at
            // that letter.
            default: return Unexpected(syntax_error_at(pos_, "invalid escape"));
        }
        ++pos_;
        if (e != 'u') {
            if (decode) scratch_.push_back(simple);
            // copied_until moves past the two-byte escape, so its raw form is never copied into
            // scratch_.
            copied_until = pos_;
            continue;
        }
        auto first = read_hex4();
        if (!first) return Unexpected(std::move(first).error());
        char32_t code = *first;
        // A low surrogate with no high surrogate before it is refused, pointing at its last hex
        // digit.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return Unexpected(syntax_error_at(pos_ - 1, "lone leading surrogate in hex escape"));
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a string"));
            if (input_[pos_] != '\\') return Unexpected(syntax_error_at(pos_, "unexpected end of hex escape"));
            ++pos_;
            if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a string"));
            if (input_[pos_] != 'u') return Unexpected(syntax_error_at(pos_, "unexpected end of hex escape"));
            ++pos_;
            auto second = read_hex4();
            if (!second) return Unexpected(std::move(second).error());
            // A second escape outside DC00-DFFF gets the same message, pointing at its last hex
            // digit.
            if (*second < 0xDC00 || *second > 0xDFFF) {
                return Unexpected(syntax_error_at(pos_ - 1, "lone leading surrogate in hex escape"));
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
        }
        // The decoded code point is written into scratch_ as UTF-8. copied_until then skips the
        // six or twelve escape bytes.
        if (decode) append_utf8(scratch_, code);
        copied_until = pos_;
    }
}

// The reader must stand at the '"'. The returned view follows the lifetime rule of scan_string, so
// copy it before reading another string.
JsonResult<std::string_view> JsonReader::read_string_token() {
    if (auto ok = scan_string(true); !ok) return Unexpected(std::move(ok).error());
    return last_string_;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
JsonResult<void> JsonReader::scan_number() {
    // End of input where a digit is needed is an EOF error; any other byte is "invalid number" at
    // that byte.
    auto need_digit = [this]() -> JsonResult<void> {
        if (pos_ >= input_.size()) return Unexpected(eof_error("EOF while parsing a value"));
        if (!is_digit(input_[pos_])) return Unexpected(syntax_error_at(pos_, "invalid number"));
        return {};
    };
    auto digits = [this]() {
        while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
    };

    if (pos_ < input_.size() && input_[pos_] == '-') ++pos_;
    if (auto ok = need_digit(); !ok) return ok;
    // A leading zero may not be followed by digits: "01" fails at the '1'. "-", "1." and "1e+"
    // each fail in need_digit. Whatever follows the number is left for the caller.
    if (input_[pos_] == '0') {
        ++pos_;
        if (pos_ < input_.size() && is_digit(input_[pos_])) return Unexpected(syntax_error_at(pos_, "invalid number"));
    } else {
        digits();
    }
    if (pos_ < input_.size() && input_[pos_] == '.') {
        ++pos_;
        if (auto ok = need_digit(); !ok) return ok;
        digits();
    }
    if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
        if (auto ok = need_digit(); !ok) return ok;
        digits();
    }
    return {};
}

JsonResult<JsonNumber> JsonReader::read_number_token() {
    const std::size_t start = pos_;
    if (auto ok = scan_number(); !ok) return Unexpected(std::move(ok).error());
    const std::string_view text = input_.substr(start, pos_ - start);
    const bool negative = text.front() == '-';
    // A number is treated as an integer when its text has no '.', 'e' or 'E'. "1.0" and "1e2"
    // therefore always become floats.
    const bool integer = text.find_first_of(".eE") == std::string_view::npos;

    JsonNumber number;
    if (integer) {
        const std::string_view magnitude = negative ? text.substr(1) : text;
        std::uint64_t value = 0;
        // The magnitude is parsed without its sign. A value above 2^64 - 1 sets an error, so fits
        // is false and the text falls through to the float path.
        auto res = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
        const bool fits = res.ec == std::errc() && res.ptr == magnitude.data() + magnitude.size();
        if (fits && !negative) {
            number.kind = JsonNumberKind::Unsigned;
            number.unsigned_value = value;
            return number;
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // A magnitude of 2^63 is accepted for INT64_MIN but mapped directly, because negating it
        // as int64 would overflow. value != 0 keeps "-0" out of the signed case.
        if (fits && negative && value != 0 && value <= kMinMagnitude) {
            number.kind = JsonNumberKind::Signed;
            number.signed_value = value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(value);
            return number;
        }
        // "-0" and integers beyond 64 bits are floating point.
    }

    number.kind = JsonNumberKind::Float;
    double value = 0.0;
    // The whole text is parsed, sign included. 18446744073709551616 lands here and reads as a
    // double instead of failing.
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc() && res.ptr == text.data() + text.size()) {
        number.float_value = value;
        return number;
    }
    // Out of range means underflow only when the magnitude is negative. "1e-400" (magnitude -400)
    // becomes a signed zero, while "1e400" (magnitude 400) falls through to the error.
    if (res.ec == std::errc::result_out_of_range && magnitude_of(text) < 0) {
        number.float_value = negative ? -0.0 : 0.0;  // too small: rounds to zero
        return number;
    }
    // Reported at the number's last digit.
    return Unexpected(syntax_error_at(pos_ - 1, "number out of range"));
}

// A mismatched scalar is consumed so that data_error_here places the error on its last byte. A
// bracket is not consumed, and its error points at the bracket. A malformed token yields its own
// syntax or EOF error instead of an invalid-type error.
JsonParseError JsonReader::invalid_type_error(std::string_view expectation) {
    auto next = peek_after_whitespace();
    if (!next) return eof_error("EOF while parsing a value");
    const std::size_t start = pos_;
    std::string found;
    switch (*next) {
        case 'n':
            if (auto ok = read_word("null"); !ok) return std::move(ok).error();
            found = "null";
            break;
        case 't':
            if (auto ok = read_word("true"); !ok) return std::move(ok).error();
            found = json_found_bool(true);
            break;
        case 'f':
            if (auto ok = read_word("false"); !ok) return std::move(ok).error();
            found = json_found_bool(false);
            break;
        case '"': {
            auto text = read_string_token();
            if (!text) return std::move(text).error();
            found = json_found_string(*text);
            break;
        }
        // The container is not entered, so no nesting budget is spent on it.
        case '[': return error_at(start, JsonErrorCategory::Data, json_invalid_type_message("sequence", expectation));
        case '{': return error_at(start, JsonErrorCategory::Data, json_invalid_type_message("map", expectation));
        default:
            if (*next == '-' || is_digit(*next)) {
                auto number = read_number_token();
                if (!number) return std::move(number).error();
                found = number->found();
                break;
            }
            return syntax_error_at(start, "expected value");
    }
    return data_error_here(json_invalid_type_message(found, expectation));
}

JsonResult<void> JsonReader::check_skipped_level() {
    // No check is made while skipped_levels_count_ is zero.
    if (!skipped_levels_count_) return {};
    // The level this bracket opens: the decoded levels, the skipped ones around it, and itself.
    if (static_cast<std::size_t>(budget_) <= brackets_.size() + 1) {
        return Unexpected(syntax_error_at(pos_, "recursion limit exceeded"));
    }
    return {};
}

// The top half reads one value. An opened non-empty container pushes its bracket and loops back
// for its first value, after reading the key and colon for an object. The bottom half runs after
// each finished value, closing brackets and consuming commas until the next value is due. Strings
// are scanned without decoding.
JsonResult<void> JsonReader::skip_value() {
    // The stack is cleared so that brackets left by an earlier skip that failed do not leak into
    // this one.
    brackets_.clear();
    while (true) {
        // A value is expected here.
        auto next = peek_after_whitespace();
        if (!next) return Unexpected(eof_error("EOF while parsing a value"));
        bool value_done = true;
        switch (*next) {
            case '"':
                if (auto ok = scan_string(false); !ok) return ok;
                break;
            case 'n':
                if (auto ok = read_word("null"); !ok) return ok;
                break;
            case 't':
                if (auto ok = read_word("true"); !ok) return ok;
                break;
            case 'f':
                if (auto ok = read_word("false"); !ok) return ok;
                break;
            case '[': {
                // The depth check runs before the bracket is consumed, so its error points at the
                // bracket.
                if (auto ok = check_skipped_level(); !ok) return ok;
                ++pos_;
                auto after = peek_after_whitespace();
                if (!after) return Unexpected(eof_error("EOF while parsing a list"));
                // An empty "[]" or "{}" is finished at once and never pushed.
                if (*after == ']') {
                    ++pos_;
                } else {
                    brackets_.push_back('[');
                    value_done = false;
                }
                break;
            }
            case '{': {
                if (auto ok = check_skipped_level(); !ok) return ok;
                ++pos_;
                auto after = peek_after_whitespace();
                if (!after) return Unexpected(eof_error("EOF while parsing an object"));
                if (*after == '}') {
                    ++pos_;
                    break;
                }
                if (*after != '"') return Unexpected(syntax_error_at(pos_, "key must be a string"));
                if (auto ok = scan_string(false); !ok) return ok;
                if (auto ok = expect_colon(); !ok) return ok;
                brackets_.push_back('{');
                value_done = false;
                break;
            }
            default:
                if (*next == '-' || is_digit(*next)) {
                    if (auto ok = scan_number(); !ok) return ok;
                    break;
                }
                return Unexpected(syntax_error_at(pos_, "expected value"));
        }
        if (!value_done) continue;

        // A value has ended: close what closes after it, until the next value is due.
        bool need_value = false;
        while (!need_value) {
            // An empty stack means the outermost value is complete, and the reader stands right
            // after it.
            if (brackets_.empty()) return {};
            const bool in_array = brackets_.back() == '[';
            auto after = peek_after_whitespace();
            if (!after) return Unexpected(eof_error(in_array ? "EOF while parsing a list" : "EOF while parsing an object"));
            if (*after == (in_array ? ']' : '}')) {
                ++pos_;
                brackets_.pop_back();
                continue;
            }
            if (*after != ',') {
                return Unexpected(syntax_error_at(pos_, in_array ? "expected `,` or `]`" : "expected `,` or `}`"));
            }
            ++pos_;
            auto following = peek_after_whitespace();
            if (!following) return Unexpected(eof_error("EOF while parsing a value"));
            // A comma directly before the closing bracket is refused, pointing at that bracket.
            if (*following == (in_array ? ']' : '}')) return Unexpected(syntax_error_at(pos_, "trailing comma"));
            // In an object, a key and its colon are consumed before the next value is read.
            if (!in_array) {
                if (*following != '"') return Unexpected(syntax_error_at(pos_, "key must be a string"));
                if (auto ok = scan_string(false); !ok) return ok;
                if (auto ok = expect_colon(); !ok) return ok;
            }
            need_value = true;
        }
    }
}

// first lives in the access object: the first call accepts no comma, and later calls demand one.
// Returning true leaves the reader at the key's '"' without consuming it. Returning false leaves
// the '}' unconsumed.
JsonResult<bool> JsonReader::next_key(bool& first) {
    auto next = peek_after_whitespace();
    if (!next) return Unexpected(eof_error("EOF while parsing an object"));
    if (*next == '}') return false;
    if (!first) {
        if (*next != ',') return Unexpected(syntax_error_at(pos_, "expected `,` or `}`"));
        ++pos_;
        next = peek_after_whitespace();
        if (!next) return Unexpected(eof_error("EOF while parsing a value"));
        if (*next == '}') return Unexpected(syntax_error_at(pos_, "trailing comma"));
    }
    if (*next != '"') return Unexpected(syntax_error_at(pos_, "key must be a string"));
    first = false;
    return true;
}

// Follows the same comma rule as next_key. Returning true leaves the reader at the element's first
// byte; returning false does not consume the ']'.
JsonResult<bool> JsonReader::next_element(bool& first) {
    auto next = peek_after_whitespace();
    if (!next) return Unexpected(eof_error("EOF while parsing a list"));
    if (*next == ']') return false;
    if (!first) {
        if (*next != ',') return Unexpected(syntax_error_at(pos_, "expected `,` or `]`"));
        ++pos_;
        next = peek_after_whitespace();
        if (!next) return Unexpected(eof_error("EOF while parsing a value"));
        if (*next == ']') return Unexpected(syntax_error_at(pos_, "trailing comma"));
    }
    first = false;
    return true;
}

JsonResult<void> JsonReader::close_array() {
    auto next = peek_after_whitespace();
    if (!next) return Unexpected(eof_error("EOF while parsing a list"));
    if (*next == ']') {
        ++pos_;
        return {};
    }
    // The pointed-at position is the byte after the comma and its whitespace. It is "trailing
    // comma" if that byte is ']', otherwise "trailing characters".
    if (*next == ',') {
        // An element after the last one the decoder wanted; the error points at that element.
        ++pos_;
        auto following = peek_after_whitespace();
        if (following && *following == ']') return Unexpected(syntax_error_at(pos_, "trailing comma"));
        return Unexpected(syntax_error_at(pos_, "trailing characters"));
    }
    return Unexpected(syntax_error_at(pos_, "trailing characters"));
}

JsonResult<void> JsonReader::close_object() {
    auto next = peek_after_whitespace();
    if (!next) return Unexpected(eof_error("EOF while parsing an object"));
    if (*next == '}') {
        ++pos_;
        return {};
    }
    // Unlike close_array, this error points at the comma itself.
    if (*next == ',') return Unexpected(syntax_error_at(pos_, "trailing comma"));
    return Unexpected(syntax_error_at(pos_, "trailing characters"));
}

// Only whitespace may follow the document. Any other byte is reported where it stands.
JsonResult<void> JsonReader::finish() {
    if (peek_after_whitespace()) return Unexpected(syntax_error_at(pos_, "trailing characters"));
    return {};
}

JsonResult<bool> json_map_has_next_key(JsonObjectAccess& access) { return access.reader.next_key(access.first); }

JsonResult<bool> json_seq_has_next_element(JsonArrayAccess& access) {
    return access.reader.next_element(access.first);
}

// The reader must be before an object key. The view follows read_string_token's lifetime.
JsonResult<std::string_view> read_json_key(JsonReader& reader) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing an object"));
    if (*next != '"') return Unexpected(reader.syntax_error_at(reader.position(), "key must be a string"));
    return reader.read_string_token();
}

// Used for a field whose key is already read: consumes the colon, then skips the value whole.
JsonResult<void> skip_history_json_field_value(JsonObjectAccess& access) {
    if (auto ok = access.reader.expect_colon(); !ok) return ok;
    return access.reader.skip_value();
}

namespace {
// Any byte other than the bracket goes to invalid_type_error, which consumes a scalar and reports
// what was found. enter_nesting receives the bracket's offset, so a depth error points at it.
JsonResult<void> open_json_container(JsonReader& reader, char bracket, std::string_view expectation) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    if (*next != bracket) return Unexpected(reader.invalid_type_error(expectation));
    if (auto ok = reader.enter_nesting(reader.position()); !ok) return ok;
    reader.advance();
    return {};
}
}  // namespace

JsonResult<void> open_json_array(JsonReader& reader, std::string_view expectation) {
    return open_json_container(reader, '[', expectation);
}

JsonResult<void> open_json_object(JsonReader& reader, std::string_view expectation) {
    return open_json_container(reader, '{', expectation);
}

}  // namespace sorrelbay::util::json
