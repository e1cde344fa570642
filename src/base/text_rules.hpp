#pragma once

// Text tests shared by the rule schemas: Unicode White_Space, control characters, ASCII folding.
// Lengths are UTF-8 bytes; only the letters A to Z are folded.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::util {

// The 25 code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) noexcept;

// U+0000 to U+001F and U+007F to U+009F.
bool is_control_character(char32_t cp) noexcept;

// The text without white space at either end (a view into `text`).
std::string_view trim_white_space(std::string_view text) noexcept;

// The byte length of the white space character that begins at `pos`; 0 when none begins there.
std::size_t white_space_length_at(std::string_view text, std::size_t pos) noexcept;

// The pieces between runs of white space, in order; never an empty piece.
std::vector<std::string_view> split_at_white_space(std::string_view text);

bool starts_with_white_space(std::string_view text) noexcept;
bool ends_with_white_space(std::string_view text) noexcept;
bool contains_control_character(std::string_view text) noexcept;
bool contains_white_space(std::string_view text) noexcept;

char ascii_lower(char c) noexcept;
std::string ascii_lowercase(std::string_view text);
bool ascii_equals_ignore_case(std::string_view a, std::string_view b) noexcept;
bool ascii_starts_with_ignore_case(std::string_view text, std::string_view prefix) noexcept;
bool ascii_contains_ignore_case(std::string_view text, std::string_view needle) noexcept;

// The "expected" text of a list of names in messages: "nothing", "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string expected_names_text(std::span<const std::string_view> names);

}  // namespace sorrelbay::util
