/*
 * Removes a verbatim prefix from a path text, rewriting "\\?\UNC\" to "\\" and dropping a plain
 * "\\?\", then cuts the result to display length.
 */
#include "cli/output/display_path_text.hpp"

#include "base/path_text.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::cli {

namespace {

constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

std::string without_verbatim_prefix(std::string_view text) {
    if (!text.starts_with(kVerbatimPrefix)) return std::string(text);
    const std::string_view rest = text.substr(kVerbatimPrefix.size());
    // "\\?\UNC\server\share" is the verbatim spelling of "\\server\share".
    if (rest.size() >= 4 && util::ascii_equals_ignore_case(rest.substr(0, 3), "unc") && rest[3] == '\\') {
        // For "\\?\UNC\srv\s", rest is "UNC\srv\s". Skipping its four characters and adding two
        // backslashes gives "\\srv\s". "unc" matches in any case.
        return "\\\\" + std::string(rest.substr(4));
    }
    return std::string(rest);
}

}  // namespace

std::string display_path_text(std::string_view path_text) {
    return util::cut_display_path_text(without_verbatim_prefix(path_text));
}

}  // namespace sorrelbay::cli
