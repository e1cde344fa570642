#pragma once

// Alphanumeric text: the letters and digits of every script, lower-cased. Names written in
// different ways ("Visual Studio Code 1.9", "visual-studio-code19") reduce to one form that
// matching can compare.

#include <string>
#include <string_view>

namespace sorrelbay::util {

// The Unicode Alphabetic property, or a numeric general category (Nd, Nl, No).
bool unicode_is_alphanumeric(char32_t cp) noexcept;

// Appends the alphanumeric characters of the text, each replaced by its full lower-case mapping
// (possibly several characters), and drops everything else. Invalid UTF-8 is dropped.
void append_lowercase_alphanumerics(std::string_view text, std::string& out);

// "Visual Studio Code 1.9" gives "visualstudiocode19".
std::string normalize_alphanumeric_text(std::string_view text);

}  // namespace sorrelbay::util
