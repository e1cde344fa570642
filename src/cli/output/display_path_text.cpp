#include "cli/output/display_path_text.hpp"

#include "core/util/path_text.hpp"

namespace sorrelbay::cli {

namespace {

constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

bool is_ascii_case_insensitive_equal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string without_verbatim_prefix(std::string_view text) {
    if (!text.starts_with(kVerbatimPrefix)) return std::string(text);
    const std::string_view rest = text.substr(kVerbatimPrefix.size());
    // "\\?\UNC\server\share" is the verbatim spelling of "\\server\share".
    if (rest.size() >= 4 && is_ascii_case_insensitive_equal(rest.substr(0, 3), "unc") && rest[3] == '\\') {
        return "\\\\" + std::string(rest.substr(4));
    }
    return std::string(rest);
}

}  // namespace

std::string display_path_text(std::string_view path_text) {
    return util::cut_display_path_text(without_verbatim_prefix(path_text));
}

}  // namespace sorrelbay::cli
