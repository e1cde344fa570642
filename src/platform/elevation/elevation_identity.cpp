/*
 * Turns the 32 random bytes into token text, checks such text, derives a short session ID from the
 * token, and builds the helper's command-line arguments.
 */
#include "platform/elevation/elevation_identity.hpp"

#include "base/blake3.hpp"
#include "base/sha256.hpp"

namespace sorrelbay::platform::elevation {

std::string token_text(const std::array<std::uint8_t, 32>& bytes) { return util::hex_lower(bytes); }

bool is_token_text(std::string_view text) noexcept {
    // Only exactly 64 lowercase hex characters pass, the form token_text produces for 32 bytes.
    // Uppercase is refused.
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The ID is the first 12 hex characters, 48 bits, of the token's BLAKE3 hash.
std::string elevation_session_id(std::string_view token) { return util::blake3_hex(token).substr(0, 12); }

// Fields are joined by single spaces, for example the flag, then 50123, the 64-character token,
// 4312 and the creation time.
std::string helper_argument_line(std::uint16_t port, std::string_view token, std::uint32_t pid,
                                 std::uint64_t creation_time) {
    std::string line(kElevationHelperFlag);
    line.push_back(' ');
    line.append(std::to_string(port));
    line.push_back(' ');
    line.append(token);
    line.push_back(' ');
    line.append(std::to_string(pid));
    line.push_back(' ');
    line.append(std::to_string(creation_time));
    return line;
}

}  // namespace sorrelbay::platform::elevation
