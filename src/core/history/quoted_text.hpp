#pragma once

// Paths and error texts inside the history store's messages and log events: bounded to 8192
// characters ("…[truncated]" appended when cut), then written as a quoted literal so a name
// holding quotes, line breaks or control characters cannot be mistaken for the text around it.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/text_escape.hpp"

namespace sorrelbay::core::history {

using util::quote_text_literal;

// The path's display form, bounded and quoted.
std::string quoted_display_path(const std::filesystem::path& path);

// An error message, bounded and quoted.
std::string quoted_bounded_text(std::string_view text);

}  // namespace sorrelbay::core::history
