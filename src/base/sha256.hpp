#pragma once

// SHA-256 through the system's crypto (OpenSSL on linux, CNG on windows), behind one interface.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sorrelbay::util {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // Ends the hash; the object must not be used afterwards.
    Sha256Digest finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace sorrelbay::util
