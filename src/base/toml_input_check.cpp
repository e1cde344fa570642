/*
 * Validates a whole TOML document before the real parse. It checks the byte-size limit, then UTF-8
 * validity, then a syntax scan, and returns the first error found with a one-byte span, or
 * nullopt. SyntaxCheck moves a single cursor through the text one line at a time, handling table
 * headers, key/value pairs, comments and blank lines. Values are scanned with an explicit stack,
 * so deep nesting cannot exhaust the call stack. Key components are counted from the current
 * header, dotted keys and inline-table nesting, and held against a limit. Only shape is checked;
 * no key or value is stored.
 */
#include "base/toml_input_check.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/utf.hpp"

namespace sorrelbay::util {
namespace {

// A byte order mark is skipped only at the very start of the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_octal_digit(char c) noexcept { return c >= '0' && c <= '7'; }

bool is_binary_digit(char c) noexcept { return c == '0' || c == '1'; }

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// Bare keys are made of ASCII letters, digits, '_' and '-', so a key such as 1234 is also bare.
bool is_bare_key_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
}

bool is_non_ascii(char c) noexcept { return static_cast<unsigned char>(c) >= 0x80; }

// Control characters TOML forbids in strings and comments: all but the tab.
bool is_forbidden_control(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\t') || b == 0x7F;
}

// Only called after is_hex_digit has succeeded, so any character that is not a decimal digit or
// lowercase a-f must be A-F.
std::uint32_t hex_value(char c) noexcept {
    if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    return static_cast<std::uint32_t>(c - 'A' + 10);
}

// A TOML 1.0 syntax check over the whole text, on an explicit stack: nested arrays and inline
// tables never recurse. Each step returns false once an error is recorded.
class SyntaxCheck {
public:
    SyntaxCheck(std::string_view text, std::size_t max_key_components)
        : text_(text), max_key_components_(max_key_components) {}

    // Each line holds a header, a key/value pair, or nothing but a comment or line break. The '#',
    // CR and LF cases go straight to line_end. Key/value pairs count from header_components_, so
    // the header's key counts toward the limit. Requiring line_end after every item rejects "a = 1
    // b = 2".
    std::optional<TomlDecodeError> run() {
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
        while (!at_end()) {
            skip_blanks();
            if (at_end()) break;
            const char c = peek();
            bool ok = true;
            if (c == '[') {
                ok = table_header();
            } else if (is_bare_key_char(c) || c == '"' || c == '\'') {
                ok = key_value(header_components_);
            } else if (c != '#' && c != '\n' && c != '\r') {
                ok = fail("expected a key, a table header, a comment or a line break", pos_);
            }
            if (!ok || !line_end()) return std::move(error_);
        }
        return std::nullopt;
    }

private:
    bool at_end() const noexcept { return pos_ >= text_.size(); }

    // The character `ahead` places on; NUL past the end, which no rule accepts.
    char peek(std::size_t ahead = 0) const noexcept {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }

    // Only the first error is kept. Its span covers one byte, clamped so that an error at the end
    // of the text gets the empty span {size,size}. Returning false lets callers write `return
    // fail(...)` or `ok || fail(...)`.
    bool fail(std::string message, std::size_t at) {
        if (!error_) {
            const std::size_t start = std::min(at, text_.size());
            error_ = TomlDecodeError::at(std::move(message), TomlSpan{start, std::min(start + 1, text_.size())});
        }
        return false;
    }

    void skip_blanks() noexcept {
        while (is_blank(peek())) ++pos_;
    }

    // A lone CR is not a line break, so the callers treat it as an unexpected character.
    bool newline() noexcept {
        if (peek() == '\n') {
            ++pos_;
            return true;
        }
        if (peek() == '\r' && peek(1) == '\n') {
            pos_ += 2;
            return true;
        }
        return false;
    }

    // At '#': the comment up to its line break, which stays.
    bool comment() {
        ++pos_;
        while (!at_end() && peek() != '\n') {
            // The line break is left for line_end or array_space to consume.
            if (peek() == '\r' && peek(1) == '\n') return true;
            if (is_forbidden_control(peek())) return fail("control character in a comment", pos_);
            ++pos_;
        }
        return true;
    }

    // Blanks, an optional comment, then a line break or the end of the text.
    bool line_end() {
        skip_blanks();
        if (peek() == '#' && !comment()) return false;
        if (at_end() || newline()) return true;
        return fail("expected a line break", pos_);
    }

    // Blanks, comments and line breaks between the parts of an array.
    bool array_space() {
        // Arrays may run over many lines, with comments between their elements, so this repeats
        // until no line break follows.
        while (true) {
            skip_blanks();
            if (peek() == '#' && !comment()) return false;
            if (!newline()) return true;
        }
    }

    // A simple or dotted key. Its components are added to `components`; the key path of the value,
    // `base` plus those, must stay within the limit.
    bool key(std::size_t base, std::size_t& components) {
        // Components are counted as they are read, so the error comes at the component that
        // crosses the limit. For example, with a limit of 3 and header [a.b], the key c.d reaches
        // 2+2=4 and fails at the start of c.d. Blanks around the dots are allowed.
        const std::size_t start = pos_;
        while (true) {
            if (!simple_key()) return false;
            if (base + ++components > max_key_components_) {
                return fail("key path has more than " + std::to_string(max_key_components_) + " components", start);
            }
            skip_blanks();
            if (peek() != '.') return true;
            ++pos_;
            skip_blanks();
        }
    }

    bool simple_key() {
        const char c = peek();
        // A quoted key is scanned as a single-line string, so escapes in it are checked the same
        // way.
        if (c == '"' || c == '\'') return single_line_string();
        if (!is_bare_key_char(c)) return fail("expected a key", pos_);
        while (is_bare_key_char(peek())) ++pos_;
        return true;
    }

    // At '[': "[key]" or "[[key]]".
    bool table_header() {
        ++pos_;
        const bool array = peek() == '[';
        if (array) ++pos_;
        skip_blanks();
        std::size_t components = 0;
        if (!key(0, components)) return false;
        if (peek() != ']' || (array && peek(1) != ']')) {
            return fail(array ? "expected ']]' after the table header's key" : "expected ']' after the table header's key",
                        pos_);
        }
        pos_ += array ? 2 : 1;
        header_components_ = components;
        return true;
    }

    bool key_value(std::size_t base) {
        std::size_t components = 0;
        if (!key_and_equals(base, components)) return false;
        // The value starts from the full key count, so keys inside its inline tables extend that
        // count.
        return value(base + components);
    }

    bool key_and_equals(std::size_t base, std::size_t& components) {
        if (!key(base, components)) return false;
        if (peek() != '=') return fail("expected '=' after the key", pos_);
        ++pos_;
        skip_blanks();
        return true;
    }

    // One open array or inline table on the value stack.
    struct OpenValue {
        bool inline_table = false;
        std::size_t base = 0;  // key components of the key the array or inline table belongs to
    };

    // One value, arrays and inline tables included, on an explicit stack.
    bool value(std::size_t base) {
        std::vector<OpenValue> open;
        std::size_t current = base;
        while (true) {
            // A value starts here.
            const char c = peek();
            if (c == '[') {
                ++pos_;
                open.push_back(OpenValue{false, current});
                if (!array_space()) return false;
                // Array elements add no key components, so current stays as it is for the first
                // element.
                if (peek() != ']') continue;
                ++pos_;
                open.pop_back();
            } else if (c == '{') {
                ++pos_;
                open.push_back(OpenValue{true, current});
                skip_blanks();
                if (peek() != '}') {
                    std::size_t components = 0;
                    if (!key_and_equals(current, components)) return false;
                    current += components;
                    continue;
                }
                ++pos_;
                open.pop_back();
            } else if (!scalar()) {
                return false;
            }
            // A value ended: close what ends with it, up to the next value.
            bool next = false;
            while (!next) {
                if (open.empty()) return true;
                // The frame is copied because pop_back may remove it.
                const OpenValue top = open.back();
                if (!top.inline_table) {
                    if (!array_space()) return false;
                    // Space is allowed again after a comma, so both "[1,\n2]" and the trailing
                    // comma in "[1,]" are accepted.
                    if (peek() == ',') {
                        ++pos_;
                        if (!array_space()) return false;
                    } else if (peek() != ']') {
                        return fail("expected ',' or ']' in an array", pos_);
                    }
                    if (peek() == ']') {
                        ++pos_;
                        open.pop_back();
                        continue;
                    }
                    // The next element counts from the array owner's base, not from keys inside
                    // the previous element.
                    current = top.base;
                    next = true;
                } else {
                    // Inline tables allow only blanks: no line breaks, no comments and no trailing
                    // comma, because a key must follow every ','.
                    skip_blanks();
                    if (peek() == '}') {
                        ++pos_;
                        open.pop_back();
                        continue;
                    }
                    if (peek() != ',') return fail("expected ',' or '}' in an inline table", pos_);
                    ++pos_;
                    skip_blanks();
                    std::size_t components = 0;
                    // Each pair counts from the table's own base, so sibling keys do not add up.
                    if (!key_and_equals(top.base, components)) return false;
                    current = top.base + components;
                    next = true;
                }
            }
        }
    }

    // The order of the tests matters. A triple quote means a multi-line string. Four digits then
    // '-' means a date such as 1979-05-27. Two digits then ':' means a local time such as
    // 07:32:00. Anything else that starts with a digit or a sign is a number. Because take matches
    // a prefix, "truex" leaves "x" for the caller to reject.
    bool scalar() {
        const char c = peek();
        if (c == '"' || c == '\'') return peek(1) == c && peek(2) == c ? multi_line_string() : single_line_string();
        if (take("true") || take("false") || take("inf") || take("nan")) return true;
        if (is_digit(c) && is_digit(peek(1)) && is_digit(peek(2)) && is_digit(peek(3)) && peek(4) == '-') {
            return date_time();
        }
        if (is_digit(c) && is_digit(peek(1)) && peek(2) == ':') return local_time();
        if (is_digit(c) || c == '+' || c == '-') return number();
        return fail("expected a value", pos_);
    }

    bool take(std::string_view word) noexcept {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // Either all count digits are consumed or the cursor stays where it was.
    bool take_digits(std::size_t count) noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            if (!is_digit(peek(i))) return false;
        }
        pos_ += count;
        return true;
    }

    // One or more digits, an underscore only between two of them.
    template <typename IsDigit>
    bool digit_run(IsDigit is_valid) noexcept {
        if (!is_valid(peek())) return false;
        ++pos_;
        while (true) {
            if (is_valid(peek())) {
                ++pos_;
            } else if (peek() == '_' && is_valid(peek(1))) {
                pos_ += 2;
            } else {
                return true;
            }
        }
    }

    bool number() {
        const std::size_t start = pos_;
        // The radix prefix is tested before any sign, so a signed prefixed integer is not accepted
        // here. "0x" with no digits fails at the start of the number.
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
            const char radix = peek(1);
            pos_ += 2;
            const bool ok = radix == 'x'   ? digit_run(is_hex_digit)
                            : radix == 'o' ? digit_run(is_octal_digit)
                                           : digit_run(is_binary_digit);
            return ok || fail("invalid integer", start);
        }
        if (peek() == '+' || peek() == '-') ++pos_;
        if (take("inf") || take("nan")) return true;
        // A lone "0" is allowed, but "01" and "0_1" are rejected. A fraction or an exponent, once
        // begun, needs at least one digit, so "1." and "1e" fail.
        if (peek() == '0') {
            ++pos_;
            if (is_digit(peek()) || peek() == '_') return fail("leading zeros are not allowed", start);
        } else if (!digit_run(is_digit)) {
            return fail("invalid number", start);
        }
        if (peek() == '.') {
            ++pos_;
            if (!digit_run(is_digit)) return fail("invalid number", start);
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!digit_run(is_digit)) return fail("invalid number", start);
        }
        return true;
    }

    // "HH:MM:SS" with an optional fraction.
    bool partial_time() noexcept {
        if (!take_digits(2) || !take(":") || !take_digits(2) || !take(":") || !take_digits(2)) return false;
        if (peek() == '.') {
            ++pos_;
            if (!take_digits(1)) return false;
            while (is_digit(peek())) ++pos_;
        }
        return true;
    }

    bool local_time() {
        const std::size_t start = pos_;
        return partial_time() || fail("invalid time", start);
    }

    // "YYYY-MM-DD", then optionally 'T', 't' or a space, a time and an offset.
    bool date_time() {
        const std::size_t start = pos_;
        if (!take_digits(4) || !take("-") || !take_digits(2) || !take("-") || !take_digits(2)) {
            return fail("invalid date", start);
        }
        const char delimiter = peek();
        if (delimiter != 'T' && delimiter != 't' && !(delimiter == ' ' && is_digit(peek(1)))) return true;
        ++pos_;
        if (!partial_time()) return fail("invalid date and time", start);
        if (peek() == 'Z' || peek() == 'z') {
            ++pos_;
        } else if (peek() == '+' || peek() == '-') {
            ++pos_;
            if (!take_digits(2) || !take(":") || !take_digits(2)) return fail("invalid time offset", start);
        }
        return true;
    }

    // At '\\' in a basic string.
    bool escape() {
        const std::size_t at = pos_;
        switch (peek(1)) {
            case 'b':
            case 't':
            case 'n':
            case 'f':
            case 'r':
            case '"':
            case '\\':
                pos_ += 2;
                return true;
            case 'u':
            case 'U': {
                const std::size_t digits = peek(1) == 'u' ? 4 : 8;
                pos_ += 2;
                std::uint32_t value = 0;
                for (std::size_t i = 0; i < digits; ++i) {
                    if (!is_hex_digit(peek())) return fail("invalid Unicode escape", at);
                    value = value * 16 + hex_value(peek());
                    ++pos_;
                }
                if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
                    return fail("Unicode escape is not a scalar value", at);
                }
                return true;
            }
            default:
                return fail("invalid escape sequence", at);
        }
    }

    // At the opening quote of a single-line string: basic ('"', with escapes) or literal ('\'').
    bool single_line_string() {
        const std::size_t start = pos_;
        const char quote = peek();
        ++pos_;
        while (true) {
            const char c = peek();
            // An unterminated string is marked at its opening quote. In literal strings a
            // backslash is ordinary content.
            if (at_end() || c == '\n' || c == '\r') return fail("unterminated string", start);
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\\' && quote == '"') {
                if (!escape()) return false;
                continue;
            }
            if (is_forbidden_control(c)) return fail("control character in a string", pos_);
            ++pos_;
        }
    }

    // At a quote inside a multi-line string: one or two quotes are content; three to five end it
    // (those beyond three are content too).
    bool closes_multi_line(char quote) noexcept {
        // A run of four quotes closes the string with one quote as content. In a run of six or
        // more, only five are consumed, and the rest is left for whatever follows.
        std::size_t run = 0;
        while (peek(run) == quote) ++run;
        if (run < 3) {
            pos_ += run;
            return false;
        }
        pos_ += std::min<std::size_t>(run, 5);
        return true;
    }

    // At the opening triple quote of a multi-line string, basic or literal.
    bool multi_line_string() {
        const std::size_t start = pos_;
        const char quote = peek();
        pos_ += 3;
        // A line break right after the opening delimiter is skipped and is not content.
        newline();
        while (true) {
            if (at_end()) return fail("unterminated string", start);
            const char c = peek();
            if (c == quote) {
                if (closes_multi_line(quote)) return true;
                continue;
            }
            if (c == '\\' && quote == '"') {
                const char next = peek(1);
                const bool line_ending = is_blank(next) || next == '\n' || next == '\r';
                if (!(line_ending ? line_ending_backslash() : escape())) return false;
                continue;
            }
            if (newline()) continue;
            // A lone CR is not a newline, so it reaches this test and fails as a control
            // character.
            if (is_forbidden_control(c)) return fail("control character in a string", pos_);
            ++pos_;
        }
    }

    // At '\\' followed by a blank or a line break: the backslash ends its line, and the blanks and
    // line breaks after it are trimmed. The parser tests the character that ends the trim with a
    // white-space test that has no defined result for most non-ASCII characters, so it must be ASCII.
    bool line_ending_backslash() {
        const std::size_t at = pos_;
        ++pos_;
        skip_blanks();
        // For example, a backslash followed by a blank and then text on the same line fails at the
        // backslash. After the first line break, every further blank line is consumed as well.
        if (!newline()) return fail("a line-ending backslash must be the last character of its line", at);
        do {
            skip_blanks();
        } while (newline());
        if (is_non_ascii(peek())) return fail("non-ASCII character right after a line-ending backslash", pos_);
        return true;
    }

    std::string_view text_;
    std::size_t max_key_components_;
    std::size_t pos_ = 0;
    // The component count of the latest table header, used as the base for key/value lines until
    // the next header.
    std::size_t header_components_ = 0;
    std::optional<TomlDecodeError> error_;
};

}  // namespace

// The steps run in order: size, then UTF-8, then syntax. The first two errors point at {0,0}, the
// start of the document. A text of exactly max_bytes bytes passes. Because UTF-8 has already been
// validated, the scan can treat non-ASCII bytes as ordinary content.
std::optional<TomlDecodeError> check_toml_input(std::string_view text, const TomlReadLimits& limits) {
    if (text.size() > limits.max_bytes) {
        return TomlDecodeError::at("document exceeds " + std::to_string(limits.max_bytes) + " bytes", TomlSpan{0, 0});
    }
    if (!is_valid_utf8(text)) return TomlDecodeError::at("document is not valid UTF-8", TomlSpan{0, 0});
    return SyntaxCheck(text, limits.max_key_components).run();
}

}  // namespace sorrelbay::util
