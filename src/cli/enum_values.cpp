
/*
 * Parses and names the command line's enumerated option values. Each enum is backed by a static
 * name table, and parse_enum turns a matched position into the enum by static_cast. The table
 * order must therefore match the enum's declaration order. match_enum_value does the exact
 * matching and builds the error, with a suggestion, for the other cases.
 */
#include "cli/command_line.hpp"
#include "cli/value_suggestion.hpp"
#include "base/utf.hpp"

namespace sorrelbay::cli {

namespace {

const std::vector<std::string_view>& output_format_names() {
    // Positions are the OutputFormat values: "human" is 0, "json" 1 and "jsonl" 2.
    static const std::vector<std::string_view> names = {"human", "json", "jsonl"};
    return names;
}
const std::vector<std::string_view>& color_mode_names() {
    static const std::vector<std::string_view> names = {"auto", "always", "never"};
    return names;
}
const std::vector<std::string_view>& cleanup_selection_names() {
    // Also used by cleanup_selection_name, so the order serves both parsing and printing.
    static const std::vector<std::string_view> names = {"recommended", "all"};
    return names;
}

template <typename Enum>
Result<Enum, InvalidEnumValue> parse_enum(std::string_view text, const std::vector<std::string_view>& names) {
    auto index = match_enum_value(text, names);
    if (!index) return Unexpected(std::move(index.error()));
    // Valid only because the index came from the matching table, whose position is the enum's
    // value.
    return static_cast<Enum>(*index);
}

}  // namespace

std::string_view cleanup_selection_name(CleanupSelection selection) noexcept {
    // Indexes the table directly, so only values within the table's two entries are valid.
    return cleanup_selection_names()[static_cast<std::size_t>(selection)];
}

Result<std::size_t, InvalidEnumValue> match_enum_value(std::string_view text,
                                                       const std::vector<std::string_view>& names) {
    // Invalid UTF-8 is reported through a lossy copy of the text, so the error message stays
    // printable.
    if (!util::is_valid_utf8(text)) {
        // Not Unicode: no name can match and no suggestion is made.
        return Unexpected(InvalidEnumValue{util::utf8_lossy(text), std::nullopt});
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Matching is exact and case-sensitive; the first equal name wins.
        if (names[i] == text) return i;
    }
    // An unmatched text carries whatever suggest_similar finds among the names.
    return Unexpected(InvalidEnumValue{std::string(text), suggest_similar(text, names)});
}

Result<OutputFormat, InvalidEnumValue> parse_output_format_value(std::string_view text) {
    return parse_enum<OutputFormat>(text, output_format_names());
}
Result<ColorMode, InvalidEnumValue> parse_color_choice_value(std::string_view text) {
    return parse_enum<ColorMode>(text, color_mode_names());
}
Result<CleanupSelection, InvalidEnumValue> parse_selection_value(std::string_view text) {
    return parse_enum<CleanupSelection>(text, cleanup_selection_names());
}

}  // namespace sorrelbay::cli
