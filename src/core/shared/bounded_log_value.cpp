#include "core/shared/bounded_log_value.hpp"

#include "core/util/bounded_text.hpp"
#include "core/util/logger.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core {

std::string quoted_log_value(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Quotes and backslashes first, so the closing quote stays the value's end; the logger's
    // escapes for control characters then add backslashes of their own.
    for (const char c : text) {
        if (c == '"' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    // Appended rather than `"\"" + ...`: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string quoted(1, '"');
    quoted += log::escape_control(escaped);
    quoted.push_back('"');
    return quoted;
}

std::string bounded_log_value_of_str(std::string_view text) {
    return quoted_log_value(util::bounded_text_of_str(text));
}

std::string bounded_log_value_of_error(std::string_view error_text) { return bounded_log_value_of_str(error_text); }

std::string bounded_log_value_of_error(const platform::IoError& error) {
    return bounded_log_value_of_str(error.display());
}

std::string bounded_log_value_of_path(const std::filesystem::path& path) {
    return bounded_log_value_of_str(platform::platform_display_path(path));
}

}  // namespace sorrelbay::core
