// The one file that includes toml++: it parses, then copies the library's tree into TomlValue.

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/util/toml_reader.hpp"

namespace sorrelbay::util {
namespace {

// Byte offsets from the parser's line and column (columns count code points).
class LineTable {
public:
    // starts_ holds the byte offset where each line begins: 0 first, then the byte after each
    // '\n'. For example, "a=1\nb=2" gives {0, 4}, and 1-based line n starts at starts_[n - 1].
    explicit LineTable(std::string_view text) : text_(text) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') starts_.push_back(i + 1);
        }
    }

    std::size_t offset(const toml::source_position& at) const noexcept {
        if (at.line == 0) return 0;
        const std::size_t line = std::min<std::size_t>(at.line, starts_.size()) - 1;
        std::size_t pos = starts_[line];
        const std::size_t line_end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
        for (std::size_t column = 1; column < at.column && pos < line_end; ++column) {
            ++pos;
            while (pos < line_end && (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80) ++pos;
        }
        return pos;
    }

    // The end is raised to the start when it maps lower, so no span has end before start.
    TomlSpan span(const toml::source_region& region) const noexcept {
        const std::size_t start = offset(region.begin);
        return TomlSpan{start, std::max(start, offset(region.end))};
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// Besides the TOML bare key bytes (letters, digits, '_' and '-'), this also accepts '+', ':' and
// every byte from 0x80 up. So a signed number such as +5, a time value with colons, or a key in
// non-ASCII letters each scans as one token.
bool is_bare_byte(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-' ||
           b == '+' || b == ':' || b >= 0x80;
}

// Skips a string that starts at `i` (a quote); returns the offset after it. Multi-line strings,
// escapes and the up to two quotes allowed before a closing triple quote are honoured; a
// single-line string ends at the line's end at the latest.
std::size_t skip_string(std::string_view text, std::size_t i) {
    // basic is true only for '"' strings, where backslash escapes apply. A literal ' string takes
    // every byte as it stands.
    const char quote = text[i];
    const bool basic = quote == '"';
    // Three equal quotes open a multi-line string. Two quotes followed by another character form
    // an empty single-line string; that case falls through to the branch below, where the second
    // quote closes it at i + 2.
    if (text.substr(i, 3) == std::string(3, quote)) {
        std::size_t pos = i + 3;
        while (pos < text.size()) {
            if (basic && text[pos] == '\\') {
                // An escape skips the backslash and the byte after it, so an escaped quote cannot
                // end the string. This can step past the end, which the loop condition absorbs.
                pos += 2;
                continue;
            }
            if (text.substr(pos, 3) == std::string(3, quote)) {
                pos += 3;
                // Up to two quotes may sit just before the closing triple. For example, """a"""""
                // holds a followed by two quotes: the first three quotes found after a end the
                // scan, then the two remaining quotes are consumed.
                for (int extra = 0; extra < 2 && pos < text.size() && text[pos] == quote; ++extra) ++pos;
                return pos;
            }
            ++pos;
        }
        return text.size();
    }
    std::size_t pos = i + 1;
    // A single-line string cannot cross a newline. An unterminated one stops at the '\n' and
    // leaves it to the caller, so newline handling still runs.
    while (pos < text.size() && text[pos] != '\n') {
        if (basic && text[pos] == '\\') {
            pos += 2;
            continue;
        }
        if (text[pos] == quote) return pos + 1;
        ++pos;
    }
    // An escape as the last byte moves pos past the end, hence the clamp to text.size().
    return std::min(pos, text.size());
}

// Refuses, before the parser runs, any key path longer than the limit. The parser recurses
// once per dotted component and per table header component, so a crafted document could
// otherwise exhaust the stack. The scan is conservative: every chain of dotted components outside
// strings and comments counts, and inline tables add the components of the key they belong to.
std::optional<TomlDecodeError> check_key_components(std::string_view text, std::size_t limit) {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> open_bases;  // one per open '{' or '['
    // Counts the components of the latest [table] or [[array]] header; keys on the lines that
    // follow count on top of it.
    std::size_t header_components = 0;
    // chain is the length of the dotted run being read, and chain_start is that run's first byte,
    // used as the error position.
    std::size_t chain = 0;
    std::size_t chain_start = 0;
    bool after_dot = false;
    // line_start is true only at the start of a line outside any brackets, the one place where '['
    // opens a table header rather than an array.
    bool line_start = true;
    // pending_base is the component count of the key before '=', handed to a '{' or '[' that opens
    // its value.
    std::size_t pending_base = none;

    auto too_deep = [&](std::size_t at) {
        return TomlDecodeError::at("key path has more than " + std::to_string(limit) + " components",
                                   TomlSpan{at, at + 1});
    };
    // Inside brackets the innermost open base applies; at top level the current header's count
    // applies.
    auto base = [&]() { return open_bases.empty() ? header_components : open_bases.back(); };
    auto reset_chain = [&]() {
        chain = 0;
        after_dot = false;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            // Inside an open array or inline table a newline does not set line_start, so a '[' on
            // a continuation line of a multi-line array is read as a nested array, not as a
            // header.
            if (open_bases.empty()) line_start = true;
            reset_chain();
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Comment bytes are skipped up to the newline but not past it, so the newline branch still
        // runs.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '[' && open_bases.empty() && line_start) {
            line_start = false;
            const std::size_t header_start = i;
            i += (i + 1 < text.size() && text[i + 1] == '[') ? 2 : 1;
            std::size_t components = 0;
            while (i < text.size()) {
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
                if (i >= text.size()) break;
                if (text[i] == '"' || text[i] == '\'') {
                    i = skip_string(text, i);
                } else if (is_bare_byte(text[i])) {
                    while (i < text.size() && is_bare_byte(text[i])) ++i;
                } else {
                    break;
                }
                // Checked per component: with a limit of 2, the header [a.b.c] fails at its third
                // component, and the error points at the header's '['.
                if (++components > limit) return too_deep(header_start);
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
                if (i < text.size() && text[i] == '.') {
                    ++i;
                    continue;
                }
                break;
            }
            header_components = components;
            // Up to two closing brackets are consumed; anything after them on the line is scanned
            // as ordinary text.
            for (int closing = 0; closing < 2 && i < text.size() && text[i] == ']'; ++closing) ++i;
            reset_chain();
            continue;
        }
        line_start = false;
        // Quoted and bare tokens count alike, values included. For example, a bare 3.14 counts as
        // a chain of two, which makes the count conservative.
        if (c == '"' || c == '\'' || is_bare_byte(c)) {
            const std::size_t token_start = i;
            if (c == '"' || c == '\'') {
                i = skip_string(text, i);
            } else {
                while (i < text.size() && is_bare_byte(text[i])) ++i;
            }
            // A token extends the chain only right after a '.' that itself followed a token;
            // otherwise it starts a new chain of 1.
            if (after_dot && chain > 0) {
                ++chain;
            } else {
                chain = 1;
                chain_start = token_start;
            }
            after_dot = false;
            pending_base = none;
            // Example: after the header [a.b], the key x.y.z gives 2 + 3 = 5, which is refused
            // when the limit is 4, with the error at x.
            if (base() + chain > limit) return too_deep(chain_start);
            continue;
        }
        ++i;
        switch (c) {
            case '.':
                after_dot = chain > 0;
                break;
            case '=':
                // Example: under [a], b.c = { d = 1 } sets pending_base to 3, the '{' records 3,
                // and d counts as 3 + 1 = 4.
                pending_base = base() + chain;
                reset_chain();
                break;
            case '{':
            case '[': {
                // Without a preceding '=', as for the inner bracket of [[1]], the bracket takes
                // the enclosing base unchanged.
                const std::size_t opened = pending_base != none ? pending_base : base();
                open_bases.push_back(opened);
                pending_base = none;
                reset_chain();
                break;
            }
            case '}':
            case ']':
                // A closer with nothing open is ignored, so the stack is never popped when empty.
                if (!open_bases.empty()) open_bases.pop_back();
                pending_base = none;
                reset_chain();
                break;
            // Any other byte, such as ',', ends the current chain and drops any pending base.
            default:
                pending_base = none;
                reset_chain();
                break;
        }
    }
    return std::nullopt;
}

// A date or time gets its text from the toml++ stream operator, so the stored Datetime text is in
// that operator's format.
template <typename T>
std::string render_with_stream(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Only scalar kinds are filled. For any other node type the target is left as it was, because
// convert builds tables and arrays itself.
void convert_scalar(const toml::node& node, TomlValue& target) {
    switch (node.type()) {
        case toml::node_type::string:
            target.kind = TomlKind::String;
            target.text = std::string(node.as_string()->get());
            break;
        case toml::node_type::integer:
            target.kind = TomlKind::Integer;
            target.integer = node.as_integer()->get();
            break;
        case toml::node_type::floating_point:
            target.kind = TomlKind::Float;
            target.floating = node.as_floating_point()->get();
            break;
        case toml::node_type::boolean:
            target.kind = TomlKind::Boolean;
            target.boolean = node.as_boolean()->get();
            break;
        case toml::node_type::date:
            target.kind = TomlKind::Datetime;
            target.text = render_with_stream(node.as_date()->get());
            break;
        case toml::node_type::time:
            target.kind = TomlKind::Datetime;
            target.text = render_with_stream(node.as_time()->get());
            break;
        case toml::node_type::date_time:
            target.kind = TomlKind::Datetime;
            target.text = render_with_stream(node.as_date_time()->get());
            break;
        default:
            break;
    }
}

// Copies the parser's tree with an explicit stack.
TomlValue convert(const toml::table& root, const LineTable& lines) {
    // The root gets span {0, 0}. Every other span is set by the parent when the child slot is
    // created, before the child is visited.
    TomlValue result;
    result.kind = TomlKind::Table;
    result.span = TomlSpan{0, 0};
    // Each element pairs a source node with its destination slot. The slot pointers stay valid
    // because each table or array vector is sized once, before any pointer into it is pushed, and
    // is never resized afterwards. Deep nesting therefore uses heap memory rather than call stack.
    std::vector<std::pair<const toml::node*, TomlValue*>> pending;
    pending.emplace_back(&root, &result);
    while (!pending.empty()) {
        auto [node, target] = pending.back();
        pending.pop_back();
        if (const auto* table = node->as_table()) {
            target->kind = TomlKind::Table;
            struct Item {
                std::string key;
                TomlSpan key_span;
                const toml::node* value;
            };
            std::vector<Item> items;
            items.reserve(table->size());
            for (const auto& [key, value] : *table) {
                items.push_back(Item{std::string(key.str()), lines.span(key.source()), &value});
            }
            // Entries are ordered by unsigned byte value, not by document order. For example, "B"
            // (0x42) comes before "a" (0x61), which comes before "é" (first byte 0xC3).
            std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                return std::lexicographical_compare(
                    a.key.begin(), a.key.end(), b.key.begin(), b.key.end(), [](char x, char y) {
                        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                    });
            });
            target->table.resize(items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                TomlEntry& entry = target->table[i];
                entry.key = std::move(items[i].key);
                entry.key_span = items[i].key_span;
                entry.value.span = lines.span(items[i].value->source());
                pending.emplace_back(items[i].value, &entry.value);
            }
        } else if (const auto* array = node->as_array()) {
            target->kind = TomlKind::Array;
            // Array elements keep their document order, unlike table entries.
            target->array.resize(array->size());
            for (std::size_t i = 0; i < array->size(); ++i) {
                const toml::node& element = *array->get(i);
                target->array[i].span = lines.span(element.source());
                pending.emplace_back(&element, &target->array[i]);
            }
        } else {
            convert_scalar(*node, *target);
        }
    }
    return result;
}

}  // namespace

Result<TomlDocument, TomlDecodeError> parse_toml_document(std::string_view text, const TomlReadLimits& limits) {
    // Every refusal carries a copy of the whole input text in its text field.
    auto fail = [&text](TomlDecodeError error) {
        error.text = std::string(text);
        return Unexpected(std::move(error));
    };
    // Size is checked first, before any scan, so an oversized input is refused with span {0, 0}.
    if (text.size() > limits.max_bytes) {
        return fail(TomlDecodeError::at("document exceeds " + std::to_string(limits.max_bytes) + " bytes",
                                        TomlSpan{0, 0}));
    }
    // The key-component scan must run before toml::parse, because the parser recurses per key
    // component.
    if (auto refused = check_key_components(text, limits.max_key_components)) return fail(std::move(*refused));

    const LineTable lines(text);
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const auto& error = parsed.error();
        // The parser's line and column region becomes a byte span through the same LineTable used
        // for node spans.
        return fail(TomlDecodeError::at(std::string(error.description()), lines.span(error.source())));
    }
    TomlDocument document;
    document.root = convert(parsed.table(), lines);
    // The document keeps its own copy of the text, and the byte offsets in every span of the tree
    // point into it.
    document.text = std::string(text);
    return document;
}

}  // namespace sorrelbay::util
