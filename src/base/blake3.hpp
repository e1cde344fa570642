#pragma once

// BLAKE3 (plain hashing mode), a portable implementation: no SIMD, one chunk at a time. Used for
// the plan fingerprints, package markers and other digests that must be stable across versions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sorrelbay::util {

using Blake3Digest = std::array<std::uint8_t, 32>;

class Blake3 {
public:
    Blake3() noexcept;

    void update(std::span<const std::uint8_t> bytes) noexcept;
    void update(std::string_view bytes) noexcept;

    // The 32-byte digest of everything fed so far. The hasher is left unchanged, so more input
    // may follow and a later call gives the digest of the longer input.
    Blake3Digest finalize() const noexcept;

    static constexpr std::size_t kBlockLen = 64;
    static constexpr std::size_t kChunkLen = 1024;

private:
    using Words = std::array<std::uint32_t, 8>;

    struct Output {
        Words input_cv;
        std::array<std::uint32_t, 16> block_words;
        std::uint64_t counter;
        std::uint32_t block_len;
        std::uint32_t flags;

        Words chaining_value() const noexcept;
        void root_bytes(std::span<std::uint8_t> out) const noexcept;
    };

    struct ChunkState {
        Words cv{};
        std::uint64_t chunk_counter = 0;
        std::array<std::uint8_t, kBlockLen> block{};
        std::size_t block_len = 0;
        std::size_t blocks_compressed = 0;

        void reset(std::uint64_t counter) noexcept;
        std::size_t len() const noexcept { return kBlockLen * blocks_compressed + block_len; }
        std::uint32_t start_flag() const noexcept;
        void update(const std::uint8_t* data, std::size_t size) noexcept;
        Output output() const noexcept;
    };

    Output root_output() const noexcept;
    void push_chunk_cv(Words cv, std::uint64_t total_chunks) noexcept;

    // One entry per level of the tree: 54 levels cover 2^54 chunks, that is 2^64 bytes.
    static constexpr std::size_t kMaxDepth = 54;

    ChunkState chunk_;
    std::array<Words, kMaxDepth> cv_stack_{};
    std::size_t cv_stack_len_ = 0;
};

Blake3Digest blake3(std::span<const std::uint8_t> bytes) noexcept;
Blake3Digest blake3(std::string_view bytes) noexcept;

// The digest as 64 lower-case hexadecimal digits.
std::string blake3_hex(std::span<const std::uint8_t> bytes);
std::string blake3_hex(std::string_view bytes);

}  // namespace sorrelbay::util
