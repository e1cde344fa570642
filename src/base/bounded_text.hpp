#pragma once

// Diagnostic texts (error messages, paths, a child's standard error) bounded before they become
// log field values: at most 8192 characters, then the marker "…[truncated]" when something was
// cut. Characters are Unicode scalar values, never bytes or UTF-16 units.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace sorrelbay::util {

inline constexpr std::size_t kBoundedTextMaxCharacters = 8192;
// U+2026 followed by "[truncated]": twelve characters, fourteen bytes.
inline constexpr std::string_view kTruncatedMarker = "\xE2\x80\xA6[truncated]";

// The first `max_characters` characters of the text, plus the marker when anything remained.
// Invalid UTF-8 becomes U+FFFD (one per maximal invalid sequence), and each replacement counts
// as one character.
std::string truncate_characters_with_marker(std::string_view text, std::size_t max_characters);

std::string bounded_text_of_str(std::string_view text);
std::string bounded_text_of_string(const std::string& text);
std::string bounded_text_of_str_ref(const std::string_view& text);
// A child's output bytes, decoded with every invalid sequence replaced by U+FFFD.
std::string bounded_text_of_lossy_output(std::string_view output_bytes);
// The error's display text: for a system error, the system's message and " (os error N)".
std::string bounded_text_of_io_error(const platform::IoError& error);
// The path as text, unpaired surrogates (windows) or invalid bytes (linux) replaced by U+FFFD;
// a verbatim prefix stays.
std::string bounded_text_of_path(const std::filesystem::path& path);

}  // namespace sorrelbay::util
