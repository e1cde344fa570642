/*
 * Moves and destroys TomlValue trees without recursion: both paths hand the children to
 * release_children, which drains them through a vector used as a stack. It also finds keys and
 * maps byte offsets to line and column.
 */
#include "base/toml_value.hpp"

#include <utility>

namespace sorrelbay::util {

// Existing children are released first, so the vector move-assignments below only drop empty
// elements and cannot recurse.
TomlValue& TomlValue::operator=(TomlValue&& other) noexcept {
    if (this != &other) {
        release_children();
        kind = other.kind;
        span = other.span;
        text = std::move(other.text);
        integer = other.integer;
        floating = other.floating;
        boolean = other.boolean;
        array = std::move(other.array);
        table = std::move(other.table);
    }
    return *this;
}

TomlValue::~TomlValue() { release_children(); }

// Children are moved onto an explicit stack and released one by one, each after its own
// children were moved off, so a deep tree never deepens the call stack.
void TomlValue::release_children() noexcept {
    if (array.empty() && table.empty()) return;
    std::vector<TomlValue> pending;
    // Moves one level of children onto the stack and clears the emptied husks; each popped value
    // is emptied the same way before its own destruction.
    auto take = [&pending](TomlValue& value) {
        for (auto& child : value.array) pending.push_back(std::move(child));
        for (auto& entry : value.table) pending.push_back(std::move(entry.value));
        value.array.clear();
        value.table.clear();
    };
    take(*this);
    while (!pending.empty()) {
        TomlValue value = std::move(pending.back());
        pending.pop_back();
        take(value);
    }
}

// A linear scan that returns the first match; a non-table has an empty table, so it yields null.
const TomlValue* TomlValue::find(std::string_view key) const noexcept {
    for (const auto& entry : table) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

TomlLineColumn toml_line_column(std::string_view text, std::size_t offset) noexcept {
    if (offset > text.size()) offset = text.size();
    TomlLineColumn at;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            line_start = i + 1;
        }
    }
    for (std::size_t i = line_start; i < offset; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++at.column;
    }
    return at;
}

}  // namespace sorrelbay::util
