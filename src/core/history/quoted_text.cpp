/*
 * Forms the quoted, length-bounded literals for history messages: a path by its display text, an
 * error text by character truncation, both then quoted.
 */
#include "core/history/quoted_text.hpp"

#include "core/shared/path_text.hpp"
#include "base/bounded_text.hpp"

namespace sorrelbay::core::history {

std::string quoted_display_path(const std::filesystem::path& path) {
    return quote_text_literal(display_path_text(path));
}

std::string quoted_bounded_text(std::string_view text) {
    return quote_text_literal(util::truncate_characters_with_marker(text, util::kBoundedTextMaxCharacters));
}

}  // namespace sorrelbay::core::history
