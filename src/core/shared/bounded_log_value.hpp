#pragma once

// Free-text log values (paths, error texts, reasons from outside): cut to 8192 characters with
// "…[truncated]" appended when cut, then written between double quotes with backslash escapes for
// quotes, backslashes and control characters, so one value can never pass for several fields.
// Write them with log::Event::raw: they are already escaped.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace sorrelbay::core {

// The text between double quotes; quotes, backslashes and control characters escaped.
std::string quoted_log_value(std::string_view text);

std::string bounded_log_value_of_str(std::string_view text);
std::string bounded_log_value_of_error(std::string_view error_text);
std::string bounded_log_value_of_error(const platform::IoError& error);
// The path's display form (the platform's), bounded and quoted.
std::string bounded_log_value_of_path(const std::filesystem::path& path);

}  // namespace sorrelbay::core
