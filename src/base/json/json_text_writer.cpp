#include "base/json/json_text_writer.hpp"

namespace sorrelbay::util::json {

namespace {

// The escape of a byte, or empty when the byte is copied as it is.
std::string_view short_escape(unsigned char c) noexcept {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case 0x08: return "\\b";
        case 0x09: return "\\t";
        case 0x0A: return "\\n";
        case 0x0C: return "\\f";
        case 0x0D: return "\\r";
        default: return {};
    }
}

}  // namespace

void write_json_escaped_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run that needs no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::string_view escape = short_escape(c);
        if (escape.empty() && c >= 0x20) continue;
        out.append(text, run, i - run);
        if (!escape.empty()) {
            out.append(escape);
        } else {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
        run = i + 1;
    }
    out.append(text, run, std::string_view::npos);
    out.push_back('"');
}

}  // namespace sorrelbay::util::json
