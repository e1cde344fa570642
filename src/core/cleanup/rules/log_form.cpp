/*
 * Builds bounded, quoted log values from free text and from a path's display form.
 */
#include "core/cleanup/rules/log_form.hpp"


#include "core/shared/path_text.hpp"
#include "base/bounded_text.hpp"
#include "base/text_escape.hpp"
#include "base/utf.hpp"

namespace sorrelbay::core::cleanup::rules {

std::string quoted_log_text(std::string_view text) {
    // The lossy UTF-8 pass runs before the cut and quoting runs last, so the limit counts
    // characters before escaping.
    return util::quote_text_literal(util::truncate_characters_with_marker(util::utf8_lossy(text), util::kBoundedTextMaxCharacters));
}

std::string path_log_form(const std::filesystem::path& path) { return quoted_log_text(display_path_text(path)); }

}  // namespace sorrelbay::core::cleanup::rules
