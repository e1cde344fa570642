/*
 * Hex encoding and the one-shot SHA-256 helper declared in base/sha256.hpp.
 */
#include "base/sha256.hpp"

namespace sorrelbay::util {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // Each byte becomes two digits, high nibble first, so 0xA7 gives "a7"; empty input gives
        // an empty string.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

void Sha256::update(std::string_view bytes) {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace sorrelbay::util
