/*
 * Implements DomainDigest's feeding methods. Each one encodes its value as bytes and passes them
 * to the single Blake3 hasher, then returns the digest so calls chain. The bytes are hashed in
 * call order, so two digests match only when fed the same sequence.
 */
#include "base/domain_digest.hpp"

#include <array>

#include "base/sha256.hpp"  // hex_lower

namespace sorrelbay::util {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> little_endian(std::uint64_t value) {
    std::array<std::uint8_t, N> out{};
    // Least significant byte first: 0x0102 with N=4 gives the bytes 02 01 00 00.
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

}  // namespace

DomainDigest& DomainDigest::bytes(std::span<const std::uint8_t> data) {
    hasher_.update(data);
    return *this;
}

DomainDigest& DomainDigest::bytes(std::string_view data) {
    hasher_.update(data);
    return *this;
}

DomainDigest& DomainDigest::text(std::string_view value) {
    // The length goes in before the bytes, so the texts "ab","c" and "a","bc" feed different byte
    // sequences.
    u64_le(static_cast<std::uint64_t>(value.size()));
    return bytes(value);
}

DomainDigest& DomainDigest::u32_le(std::uint32_t value) { return bytes(little_endian<4>(value)); }

DomainDigest& DomainDigest::u64_le(std::uint64_t value) { return bytes(little_endian<8>(value)); }

DomainDigest& DomainDigest::flag(bool value) {
    const std::uint8_t byte = value ? 1 : 0;
    return bytes(std::span<const std::uint8_t>(&byte, 1));
}

std::string DomainDigest::finish_hex() const { return hex_lower(finish()); }

}  // namespace sorrelbay::util
