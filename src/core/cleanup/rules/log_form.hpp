#pragma once

// Free-text log values: cut to 8192 characters ("…[truncated]" appended when cut) and written
// between double quotes, with backslashes, quotes and control characters escaped.

#include <filesystem>
#include <string>
#include <string_view>

namespace sorrelbay::core::cleanup::rules {

std::string quoted_log_text(std::string_view text);

// The path's display form, cut and quoted.
std::string path_log_form(const std::filesystem::path& path);

}  // namespace sorrelbay::core::cleanup::rules
