// The one file that includes toml++: it parses, then copies the library's tree into TomlValue.

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/toml_reader.hpp"

namespace sorrelbay::util {
namespace {

// Byte offsets from the parser's line and column (columns count code points).
class LineTable {
public:
    // starts_ holds the byte offset where each line begins: 0, then one past every '\n', so
    // "a\nbc" gives {0, 2}. Only a view of the text is kept, so the table must not outlive it;
    // parse_toml_document builds it from the same text it parses.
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

    // The end is raised to the start, so a region with an unknown or earlier end gives an empty
    // span, never an inverted one.
    TomlSpan span(const toml::source_region& region) const noexcept {
        const std::size_t start = offset(region.begin);
        return TomlSpan{start, std::max(start, offset(region.end))};
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// Datetime values keep the text that the library's stream output gives for them.
template <typename T>
std::string render_with_stream(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Sets the kind and only the field that kind uses; the other fields keep their defaults, and a
// node of any other type leaves the target unchanged.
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
    TomlValue result;
    result.kind = TomlKind::Table;
    result.span = TomlSpan{0, 0};
    // Each pending pair is a source node and the already allocated value to fill. Processing order
    // does not matter because every target is independent, and nesting depth never adds stack
    // frames.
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
            // Keys are ordered by unsigned byte, so the order does not depend on the sign of char:
            // "b" (0x62) sorts before "é" (lead byte 0xC3).
            std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                return std::lexicographical_compare(
                    a.key.begin(), a.key.end(), b.key.begin(), b.key.end(), [](char x, char y) {
                        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                    });
            });
            // The vector is sized once, before any child address is pushed, and is never resized
            // again, so the pointers on the stack stay valid.
            target->table.resize(items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                TomlEntry& entry = target->table[i];
                entry.key = std::move(items[i].key);
                entry.key_span = items[i].key_span;
                // Only the span is set here; the kind and contents are filled in when this value
                // is popped.
                entry.value.span = lines.span(items[i].value->source());
                pending.emplace_back(items[i].value, &entry.value);
            }
        } else if (const auto* array = node->as_array()) {
            target->kind = TomlKind::Array;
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
    // Every error is returned with a copy of the whole text, so its span can still be rendered
    // after the caller's buffer is gone.
    auto fail = [&text](TomlDecodeError error) {
        error.text = std::string(text);
        return Unexpected(std::move(error));
    };
    // Every text, ours included, passes the input check: the parser must never see one it mishandles.
    if (auto refused = check_toml_input(text, limits)) return fail(std::move(*refused));

    const LineTable lines(text);
    toml::parse_result parsed = toml::parse(text);
    // A parse error keeps the library's description, and its source region becomes a byte span of
    // the same text.
    if (!parsed) {
        const auto& error = parsed.error();
        return fail(TomlDecodeError::at(std::string(error.description()), lines.span(error.source())));
    }
    TomlDocument document;
    document.root = convert(parsed.table(), lines);
    // The document owns a copy of the text, so every span in the tree indexes into document.text.
    document.text = std::string(text);
    return document;
}

}  // namespace sorrelbay::util
