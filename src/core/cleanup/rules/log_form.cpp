#include "core/cleanup/rules/log_form.hpp"

#include <cstdio>

#include "core/shared/path_text.hpp"
#include "core/util/utf.hpp"

namespace sorrelbay::core::cleanup::rules {

std::string quoted_log_text(std::string_view text) {
    const std::string cut = cut_text_with_marker(util::utf8_lossy(text));
    std::string out;
    out.reserve(cut.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const auto c = static_cast<unsigned char>(cut[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out += buffer;
        } else if (c == 0xC2 && i + 1 < cut.size() && static_cast<unsigned char>(cut[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(cut[i + 1]) <= 0x9F) {
            // C1 controls (U+0080 to U+009F).
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned char>(cut[i + 1]));
            out += buffer;
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string path_log_form(const std::filesystem::path& path) { return quoted_log_text(display_path_text(path)); }

}  // namespace sorrelbay::core::cleanup::rules
