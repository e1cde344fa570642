#pragma once

// Value decoders over the TOML value tree, shared by the rule schemas and the toolchain file
// reader. Every decoder takes one value and returns its result or one error that carries the
// value's span. "Content" decoders read a value buffered inside a tagged block: their errors carry
// no span (the enclosing table step supplies one).

#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/text_rules.hpp"
#include "base/toml_decode_error.hpp"
#include "base/toml_value.hpp"

namespace sorrelbay::util {

template <typename T>
using TomlResult = Result<T, TomlDecodeError>;

// "string \"x\"", "integer `5`", "floating point `3.0`", "boolean `true`", "sequence", or "map"
// (a table, and also a datetime).
std::string describe_found_toml_value(const TomlValue& value);

// "invalid type: <found>, expected <expected>" at the value's span.
TomlDecodeError invalid_type_error(const TomlValue& value, std::string_view expected);
// "unknown field `k`, expected ..." (one, two or "one of" several names).
TomlDecodeError unknown_field_error(std::string_view key, std::span<const std::string_view> fields);
TomlDecodeError missing_field_error(std::string_view key);
TomlDecodeError duplicate_field_error(std::string_view key);
// "unknown variant `x`, expected ..." listing the words in order.
TomlDecodeError unknown_variant_error(std::string_view text, std::span<const std::string_view> words);
TomlDecodeError invalid_length_error(std::size_t length, std::string_view expected);

TomlResult<std::string> deserialize_toml_string(const TomlValue& value);
TomlResult<std::vector<std::string>> deserialize_toml_string_list(const TomlValue& value);
TomlResult<bool> deserialize_toml_bool(const TomlValue& value);
TomlResult<std::uint32_t> deserialize_toml_u32(const TomlValue& value);
// 0 up to the largest integer the reader represents (TOML integers are signed 64-bit).
// `expected` names the type in messages ("u64", "usize").
TomlResult<std::uint64_t> deserialize_toml_u64(const TomlValue& value, std::string_view expected = "u64");

// A closed word set: its type name ("SourcePlatform") and its words in declaration order.
struct TomlWordSet {
    std::string_view type_name;
    std::span<const std::string_view> words;
};

// The word's position, by exact bytes, or an unknown-variant error without a span.
TomlResult<std::size_t> match_word(std::string_view text, const TomlWordSet& set);

// A string naming a word, or a one-entry table whose key names it and whose value is an empty
// table or array.
TomlResult<std::size_t> deserialize_toml_word(const TomlValue& value, const TomlWordSet& set);

// The table step: decodes an entry's value; a failure gets the value's span when it has none
// and the key in front of its key path.
template <typename Decode>
auto next_toml_value_as(const TomlEntry& entry, Decode&& decode) -> decltype(decode(entry.value)) {
    auto decoded = decode(entry.value);
    if (!decoded) {
        decoded.error().locate(entry.value.span);
        decoded.error().prepend_key(entry.key);
    }
    return decoded;
}

TomlResult<std::string> next_toml_value_as_string(const TomlEntry& entry);

// The array step of list and positional decoders: hands out the elements in order and adds
// nothing to the key path (an element's decoder sets the element's own span).
class TomlArrayReader {
public:
    explicit TomlArrayReader(const TomlValue& array) noexcept : array_(array) {}

    // The decoded next element, or none when the array is used up.
    template <typename Decode>
    auto next_element(Decode&& decode)
        -> TomlResult<std::optional<typename decltype(decode(std::declval<const TomlValue&>()))::value_type>> {
        using T = typename decltype(decode(std::declval<const TomlValue&>()))::value_type;
        if (next_ >= array_.array.size()) return std::optional<T>{};
        auto decoded = decode(array_.array[next_++]);
        if (!decoded) return Unexpected(std::move(decoded).error());
        return std::optional<T>{std::move(*decoded)};
    }

    std::size_t consumed() const noexcept { return next_; }

private:
    const TomlValue& array_;
    std::size_t next_ = 0;
};

TomlResult<std::optional<bool>> next_toml_element_as_bool(TomlArrayReader& reader);

// Readers for buffered content: the same rules, no span.
TomlResult<std::string> decode_string_from_content(const TomlValue& value);
TomlResult<std::vector<std::string>> decode_string_list_from_content(const TomlValue& value);
TomlResult<bool> decode_bool_from_content(const TomlValue& value);
TomlResult<std::uint64_t> decode_u64_from_content(const TomlValue& value, std::string_view expected = "u64");

}  // namespace sorrelbay::util
