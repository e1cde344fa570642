/*
 * Formats unknown-name errors and matches names against an accepted list. match_accepted_name
 * returns the value of the first entry whose name equals the text exactly, so an alias yields
 * whatever value its entry carries.
 */
#include "core/history/history_enum.hpp"

namespace sorrelbay::core::history {

// One name gives `a`, two give `a` or `b`, three or more give one of `a`, `b`, `c`; an empty list
// gives an empty string.
std::string accepted_names_text(std::span<const AcceptedName> accepted) {
    std::string out;
    const auto quoted = [&out](std::string_view name) {
        out += '`';
        out += name;
        out += '`';
    };
    if (accepted.size() == 1) {
        quoted(accepted[0].name);
    } else if (accepted.size() == 2) {
        quoted(accepted[0].name);
        out += " or ";
        quoted(accepted[1].name);
    } else if (!accepted.empty()) {
        out += "one of ";
        for (std::size_t i = 0; i < accepted.size(); ++i) {
            if (i != 0) out += ", ";
            quoted(accepted[i].name);
        }
    }
    return out;
}

std::string unknown_variant_message(std::string_view text, std::span<const AcceptedName> accepted) {
    std::string out = "unknown variant `";
    out += text;
    out += "`, expected ";
    out += accepted_names_text(accepted);
    return out;
}

Result<std::uint8_t, std::string> match_accepted_name(std::string_view text, std::span<const AcceptedName> accepted) {
    for (const auto& entry : accepted) {
        if (entry.name == text) return entry.value;
    }
    return Unexpected(unknown_variant_message(text, accepted));
}

}  // namespace sorrelbay::core::history
