/*
 * Builds quoted log values: each text, error or path is first bounded by bounded_text_of_str and
 * then escaped and quoted, so all overloads end in the same two steps.
 */
#include "core/shared/bounded_log_value.hpp"

#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/text_escape.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core {

// Quotes without bounding; the bounded forms call this after cutting the text.
std::string quoted_log_value(std::string_view text) { return util::quote_text_literal(text); }

std::string bounded_log_value_of_str(std::string_view text) {
    return quoted_log_value(util::bounded_text_of_str(text));
}

std::string bounded_log_value_of_error(std::string_view error_text) { return bounded_log_value_of_str(error_text); }

// Uses the error's display text, so it is bounded and quoted like any other error text.
std::string bounded_log_value_of_error(const platform::IoError& error) {
    return bounded_log_value_of_str(error.display());
}

std::string bounded_log_value_of_path(const std::filesystem::path& path) {
    return bounded_log_value_of_str(platform::platform_display_path(path));
}

}  // namespace sorrelbay::core
