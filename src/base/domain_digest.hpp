#pragma once

// A BLAKE3 digest over a domain text and framed fields, written as 64 lower-case hexadecimal
// digits. Each user states its own framing: some feed the domain text as raw bytes (the
// constructor), some as a length-prefixed text (default constructor, then `text`).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/blake3.hpp"

namespace sorrelbay::util {

class DomainDigest {
public:
    DomainDigest() = default;
    // Feeds the domain text's bytes, without a length.
    explicit DomainDigest(std::string_view domain) { bytes(domain); }

    // Raw bytes, no framing.
    DomainDigest& bytes(std::span<const std::uint8_t> data);
    DomainDigest& bytes(std::string_view data);
    // A text preceded by its byte length as an unsigned 64-bit little-endian number.
    DomainDigest& text(std::string_view value);
    // Fixed-width numbers, little-endian; a flag is one byte, 0 or 1.
    DomainDigest& u32_le(std::uint32_t value);
    DomainDigest& u64_le(std::uint64_t value);
    DomainDigest& flag(bool value);

    Blake3Digest finish() const noexcept { return hasher_.finalize(); }
    std::string finish_hex() const;

private:
    Blake3 hasher_;
};

}  // namespace sorrelbay::util
