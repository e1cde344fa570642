#pragma once

// The project's own TOML value tree. The TOML reader (toml_reader.hpp) builds it from the text;
// every decoder works on it, so nothing but the reader depends on the parsing library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::util {

// Start and end (exclusive) byte offsets of a key or value in the document text.
struct TomlSpan {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const TomlSpan&, const TomlSpan&) = default;
};

enum class TomlKind : std::uint8_t { String, Integer, Float, Boolean, Datetime, Array, Table };

struct TomlEntry;

// One value with its span. Tables hold their entries in ascending byte order of the keys.
// Releasing a value never recurses, however deep the tree.
class TomlValue {
public:
    TomlKind kind = TomlKind::Table;
    TomlSpan span;
    std::string text;  // String: the unescaped text; Datetime: its TOML rendering
    std::int64_t integer = 0;
    double floating = 0.0;
    bool boolean = false;
    std::vector<TomlValue> array;
    std::vector<TomlEntry> table;

    TomlValue() = default;
    TomlValue(TomlValue&&) noexcept = default;
    TomlValue& operator=(TomlValue&& other) noexcept;
    TomlValue(const TomlValue&) = delete;
    TomlValue& operator=(const TomlValue&) = delete;
    ~TomlValue();

    bool is_string() const noexcept { return kind == TomlKind::String; }
    bool is_integer() const noexcept { return kind == TomlKind::Integer; }
    bool is_boolean() const noexcept { return kind == TomlKind::Boolean; }
    bool is_datetime() const noexcept { return kind == TomlKind::Datetime; }
    bool is_array() const noexcept { return kind == TomlKind::Array; }
    bool is_table() const noexcept { return kind == TomlKind::Table; }

    // The entry under `key`, or null (tables only).
    const TomlValue* find(std::string_view key) const noexcept;

private:
    void release_children() noexcept;
};

struct TomlEntry {
    std::string key;
    TomlSpan key_span;
    TomlValue value;
};

// A parsed document: its root table and the text it came from.
struct TomlDocument {
    TomlValue root;
    std::string text;
};

// Line and column (both 1-based; the column counts Unicode scalar values) of a byte offset.
struct TomlLineColumn {
    std::size_t line = 1;
    std::size_t column = 1;
};
TomlLineColumn toml_line_column(std::string_view text, std::size_t offset) noexcept;

}  // namespace sorrelbay::util
