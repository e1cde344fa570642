#pragma once

// Records of the rule files decoded from a table of fields: one decoder per key, in the record's
// key order, each storing what its reader gives into its member. The keyed form (a TOML table
// walked in key order) is walked here; each format keeps its own positional form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/toml_decode.hpp"

namespace sorrelbay::core::cleanup::rules {

template <typename Record>
using RecordFieldDecoder = util::TomlResult<void> (*)(Record&, const util::TomlValue&);

// Stores a decoded value into `target`, or passes its error on.
template <typename Target, typename Value>
util::TomlResult<void> store_decoded(Target& target, util::TomlResult<Value> decoded) {
    if (!decoded) return Unexpected(std::move(decoded).error());
    target = std::move(*decoded);
    return {};
}

// The field decoder that stores what `Read` decodes into `Member`.
template <typename Record, auto Member, auto Read>
util::TomlResult<void> decode_field_into(Record& record, const util::TomlValue& value) {
    return store_decoded(record.*Member, Read(value));
}

// The field decoder that stores the word `Words` matches as the enumeration of `Member`.
template <typename Record, auto Member, const util::TomlWordSet& Words>
util::TomlResult<void> decode_word_into(Record& record, const util::TomlValue& value) {
    using Enum = std::remove_cvref_t<decltype(record.*Member)>;
    auto word = util::deserialize_toml_word(value, Words);
    if (!word) return Unexpected(std::move(word).error());
    record.*Member = static_cast<Enum>(*word);
    return {};
}

inline std::optional<std::size_t> record_key_index(std::string_view key, std::span<const std::string_view> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return std::nullopt;
}

// Where the faults of a keyed record without a span of their own are placed.
enum class RecordFaultSpan : std::uint8_t {
    Record,  // at the record's table, whatever they are
    Key,     // an unknown key at that key; a value's fault stays at the value
};

// Bit i of `required` marks field i as one that must be present.
constexpr std::uint32_t leading_fields(std::size_t count) { return (std::uint32_t{1} << count) - 1; }

// A keyed record: every key known (else "unknown field"), none twice (at the table), each value
// decoded by its field's decoder (its fault at the value, the key in front of its key path), and
// every required field present (else "missing field", at the table).
template <typename Record>
util::TomlResult<Record> decode_keyed_record(const util::TomlValue& table, std::span<const std::string_view> keys,
                                             std::span<const RecordFieldDecoder<Record>> fields,
                                             std::uint32_t required, RecordFaultSpan placement) {
    auto at_table = [&table](util::TomlDecodeError error) {
        error.locate(table.span);
        return Unexpected(std::move(error));
    };
    Record record;
    std::uint32_t seen = 0;
    for (const util::TomlEntry& entry : table.table) {
        const auto field = record_key_index(entry.key, keys);
        if (!field) {
            auto error = util::unknown_field_error(entry.key, keys);
            if (placement == RecordFaultSpan::Key) {
                error.locate(entry.key_span);
                return Unexpected(std::move(error));
            }
            return at_table(std::move(error));
        }
        const auto bit = std::uint32_t{1} << *field;
        if ((seen & bit) != 0) return at_table(util::duplicate_field_error(entry.key));
        seen |= bit;
        auto decoded =
            util::next_toml_value_as(entry, [&](const util::TomlValue& v) { return fields[*field](record, v); });
        if (!decoded) {
            if (placement == RecordFaultSpan::Record) return at_table(std::move(decoded).error());
            return Unexpected(std::move(decoded).error());
        }
    }
    for (std::size_t field = 0; field < keys.size(); ++field) {
        const auto bit = std::uint32_t{1} << field;
        if ((required & bit) != 0 && (seen & bit) == 0) return at_table(util::missing_field_error(keys[field]));
    }
    return record;
}

}  // namespace sorrelbay::core::cleanup::rules
