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

#include "base/json/json_enum.hpp"
#include "base/json/json_error.hpp"

namespace sorrelbay::core::history {

using AcceptedName = util::json::JsonEnumName;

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

template <HistoryEnumeration E>
constexpr std::string_view history_enum_name(E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < HistoryEnum<E>::names.size() ? HistoryEnum<E>::names[index] : std::string_view{};
}

// Builds the accepted list of an enumeration without aliases: its names, in value order.
template <std::size_t N>
constexpr std::array<AcceptedName, N> accepted_from_names(const std::array<std::string_view, N>& names) {
    std::array<AcceptedName, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = AcceptedName{names[i], static_cast<std::uint8_t>(i)};
    return out;
}

}  // namespace sorrelbay::core::history
