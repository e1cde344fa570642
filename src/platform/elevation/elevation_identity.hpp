#pragma once

// The names an elevation session and a disk-cleanup run derive from their random tokens, and the
// helper's argument line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorrelbay::platform::elevation {

inline constexpr std::string_view kElevationHelperFlag = "--sorrelbay-elevation-helper-v1";

// 64 lower-case hexadecimal characters, two per byte, the high half first.
std::string token_text(const std::array<std::uint8_t, 32>& bytes);

// True for exactly 64 lower-case hexadecimal characters: the only tokens the helper's side accepts.
bool is_token_text(std::string_view text) noexcept;

// The first 12 hexadecimal characters of the token's BLAKE3 digest: names the session in log
// events, never the token itself.
std::string elevation_session_id(std::string_view token);

// "<flag> <port> <token> <pid> <creation time>", one space between items, no quoting.
std::string helper_argument_line(std::uint16_t port, std::string_view token, std::uint32_t pid,
                                 std::uint64_t creation_time);

}  // namespace sorrelbay::platform::elevation
