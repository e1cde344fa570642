#pragma once

// UTF-8 / UTF-16 conversions shared by both targets. Wide text is char16_t so the same code serves
// the Windows layer (where wchar_t is 16-bit) and the tests on Linux (where it is not).

#include <optional>
#include <string>
#include <string_view>

namespace sorrelbay::util {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends one scalar value as UTF-8 (a lone surrogate is written as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// UTF-8 to UTF-16. Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view text);

// UTF-16 to UTF-8 where a wrong unit must be noticed: none on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// UTF-16 to UTF-8 for people: every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Bytes to UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The scalar values of UTF-8 text, each invalid sequence as one U+FFFD (as in utf8_lossy).
std::u32string utf8_code_points_lossy(std::string_view bytes);

// A wide buffer for a system call: the UTF-16 units followed by one 0 unit. Interior NULs are kept;
// callers that create, open, move or delete refuse them first (contains_nul).
std::u16string encode_wide_nul(std::u16string_view text);
std::u16string encode_wide_nul(std::string_view utf8_text);

bool contains_nul(std::string_view text) noexcept;
bool contains_nul(std::u16string_view text) noexcept;

// Number of Unicode scalar values in UTF-8 text; each maximal invalid sequence counts as one,
// as it becomes one U+FFFD in utf8_lossy.
std::size_t utf8_scalar_count(std::string_view text) noexcept;

// Byte length of the first max_scalars scalar values of UTF-8 text.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_scalars) noexcept;

}  // namespace sorrelbay::util
