#pragma once

// Paths and error texts inside the history store's messages and log events: bounded to 8192
// characters ("…[truncated]" appended when cut), then written as a quoted literal so a name
// holding quotes, line breaks or control characters cannot be mistaken for the text around it.

#include <filesystem>
#include <string>
#include <string_view>

namespace sorrelbay::core::history {

// A double quote, the text with a backslash before each double quote and backslash, "\t", "\r",
// "\n" and "\0" for those characters and "\u{hex}" for the other control characters (C0, DEL,
// C1), and a closing double quote. Invalid UTF-8 has already become U+FFFD by then.
std::string quote_text_literal(std::string_view text);

// The path's display form, bounded and quoted.
std::string quoted_display_path(const std::filesystem::path& path);

// An error message, bounded and quoted.
std::string quoted_bounded_text(std::string_view text);

}  // namespace sorrelbay::core::history
