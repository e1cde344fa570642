#pragma once

// Full Unicode lower-case of text, the same on both targets: multi-character mappings (İ becomes
// i + combining dot) and the final sigma (a capital sigma that ends a word becomes ς). Windows path
// comparison keys are built on it.

#include <string>
#include <string_view>

namespace sorrelbay::util {

// Lower-cases valid UTF-8; bytes that are not valid UTF-8 are copied unchanged.
std::string unicode_full_lowercase(std::string_view utf8);

// The lower case of one code point when it maps to a single one (the final sigma aside).
char32_t unicode_simple_lowercase(char32_t cp) noexcept;

bool unicode_is_cased(char32_t cp) noexcept;
bool unicode_is_case_ignorable(char32_t cp) noexcept;

}  // namespace sorrelbay::util
