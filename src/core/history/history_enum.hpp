#pragma once

// Name tables of the enumerations stored in history.json. Each enumeration is written by its one
// main name and read from a list of accepted names, which may hold aliases that yield another
// value. The accepted list is also the list an unknown-name error prints, in its own order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/util/result.hpp"

namespace sorrelbay::core::history {

struct AcceptedName {
    std::string_view name;
    std::uint8_t value;
};

// Specialised once per enumeration with:
//   static constexpr std::array<std::string_view, N> names;    written name of each value, by value
//   static constexpr std::array<AcceptedName, M> accepted;     accepted names, in the error's order
template <typename E>
struct HistoryEnum;

template <typename E>
concept HistoryEnumeration = requires {
    HistoryEnum<E>::names;
    HistoryEnum<E>::accepted;
};

// "unknown variant `<text>`, expected <list>", the list in its one-, two- or many-name form.
std::string unknown_variant_message(std::string_view text, std::span<const AcceptedName> accepted);

// The accepted names in backquotes: "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string accepted_names_text(std::span<const AcceptedName> accepted);

// Whole, byte-for-byte match. Returns the value, or the unknown-name message (without position).
Result<std::uint8_t, std::string> match_accepted_name(std::string_view text, std::span<const AcceptedName> accepted);

template <HistoryEnumeration E>
constexpr std::string_view history_enum_name(E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < HistoryEnum<E>::names.size() ? HistoryEnum<E>::names[index] : std::string_view{};
}

template <HistoryEnumeration E>
Result<E, std::string> match_history_enum_name(std::string_view text) {
    auto matched = match_accepted_name(text, HistoryEnum<E>::accepted);
    if (!matched) return Unexpected(std::move(matched).error());
    return static_cast<E>(*matched);
}

// Builds the accepted list of an enumeration without aliases: its names, in value order.
template <std::size_t N>
constexpr std::array<AcceptedName, N> accepted_from_names(const std::array<std::string_view, N>& names) {
    std::array<AcceptedName, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = AcceptedName{names[i], static_cast<std::uint8_t>(i)};
    return out;
}

}  // namespace sorrelbay::core::history
