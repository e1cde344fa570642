#pragma once

// Diagnostic texts in log fields are cut to 8192 characters (Unicode scalar values) and marked.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

inline constexpr std::size_t kBoundedTextMaxChars = 8192;
inline constexpr std::string_view kTruncationMarker = "\xE2\x80\xA6[truncated]";

std::string bounded_text_of_str(std::string_view text);
std::string bounded_text_of_string(const std::string& text);
std::string bounded_text_of_io_error(const IoError& error);
// A child's output: invalid UTF-8 becomes U+FFFD first.
std::string bounded_text_of_lossy_output(std::string_view bytes);
std::string bounded_text_of_path(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
