#include "base/blake3.hpp"

#include <algorithm>
#include <cstring>

#include "base/sha256.hpp"  // hex_lower

namespace sorrelbay::util {

namespace {

constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::array<std::size_t, 16> kMsgPermutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

constexpr std::uint32_t kChunkStart = 1u << 0;
constexpr std::uint32_t kChunkEnd = 1u << 1;
constexpr std::uint32_t kParent = 1u << 2;
constexpr std::uint32_t kRoot = 1u << 3;

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void g(std::array<std::uint32_t, 16>& s, std::size_t a, std::size_t b, std::size_t c, std::size_t d,
       std::uint32_t mx, std::uint32_t my) {
    s[a] = s[a] + s[b] + mx;
    s[d] = rotr(s[d] ^ s[a], 16);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 12);
    s[a] = s[a] + s[b] + my;
    s[d] = rotr(s[d] ^ s[a], 8);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 7);
}

void round_fn(std::array<std::uint32_t, 16>& s, const std::array<std::uint32_t, 16>& m) {
    // Columns, then diagonals.
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
}

// The compression function: the full 16-word state, from which chaining values take the first 8
// words and the extended output all 16.
std::array<std::uint32_t, 16> compress(const std::array<std::uint32_t, 8>& cv,
                                       const std::array<std::uint32_t, 16>& block_words, std::uint64_t counter,
                                       std::uint32_t block_len, std::uint32_t flags) {
    std::array<std::uint32_t, 16> s = {
        cv[0],  cv[1],  cv[2],  cv[3],  cv[4],  cv[5],
        cv[6],  cv[7],  kIv[0], kIv[1], kIv[2], kIv[3],
        static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter >> 32), block_len, flags,
    };
    std::array<std::uint32_t, 16> m = block_words;
    for (int r = 0; r < 7; ++r) {
        round_fn(s, m);
        if (r == 6) break;
        std::array<std::uint32_t, 16> permuted{};
        for (std::size_t i = 0; i < 16; ++i) permuted[i] = m[kMsgPermutation[i]];
        m = permuted;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        s[i] ^= s[i + 8];
        s[i + 8] ^= cv[i];
    }
    return s;
}

std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::array<std::uint32_t, 16> block_to_words(const std::array<std::uint8_t, Blake3::kBlockLen>& block) {
    std::array<std::uint32_t, 16> words{};
    for (std::size_t i = 0; i < 16; ++i) words[i] = load_le32(block.data() + 4 * i);
    return words;
}

std::array<std::uint32_t, 8> first_eight(const std::array<std::uint32_t, 16>& s) {
    std::array<std::uint32_t, 8> out{};
    std::copy_n(s.begin(), 8, out.begin());
    return out;
}

}  // namespace

// ---- output of a chunk or parent node ----

Blake3::Words Blake3::Output::chaining_value() const noexcept {
    return first_eight(compress(input_cv, block_words, counter, block_len, flags));
}

void Blake3::Output::root_bytes(std::span<std::uint8_t> out) const noexcept {
    // Each root compression, with its own output block counter, yields 64 bytes of the stream.
    std::uint64_t output_counter = 0;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const auto words = compress(input_cv, block_words, output_counter, block_len, flags | kRoot);
        for (std::size_t i = 0; i < 16 && pos < out.size(); ++i) {
            for (int byte = 0; byte < 4 && pos < out.size(); ++byte)
                out[pos++] = static_cast<std::uint8_t>(words[i] >> (8 * byte));
        }
        ++output_counter;
    }
}

// ---- one chunk of up to 1024 bytes ----

void Blake3::ChunkState::reset(std::uint64_t counter) noexcept {
    cv = kIv;
    chunk_counter = counter;
    block.fill(0);
    block_len = 0;
    blocks_compressed = 0;
}

std::uint32_t Blake3::ChunkState::start_flag() const noexcept { return blocks_compressed == 0 ? kChunkStart : 0; }

void Blake3::ChunkState::update(const std::uint8_t* data, std::size_t size) noexcept {
    while (size > 0) {
        // A full block is compressed only once more input follows: the last block of a chunk
        // must stay buffered because it carries the chunk-end flag.
        if (block_len == kBlockLen) {
            cv = first_eight(compress(cv, block_to_words(block), chunk_counter, kBlockLen, start_flag()));
            ++blocks_compressed;
            block.fill(0);
            block_len = 0;
        }
        const std::size_t take = std::min(kBlockLen - block_len, size);
        std::memcpy(block.data() + block_len, data, take);
        block_len += take;
        data += take;
        size -= take;
    }
}

Blake3::Output Blake3::ChunkState::output() const noexcept {
    return Output{cv, block_to_words(block), chunk_counter, static_cast<std::uint32_t>(block_len),
                  start_flag() | kChunkEnd};
}

// ---- the hasher ----

namespace {

std::array<std::uint32_t, 16> parent_block(const std::array<std::uint32_t, 8>& left,
                                           const std::array<std::uint32_t, 8>& right) {
    std::array<std::uint32_t, 16> words{};
    std::copy(left.begin(), left.end(), words.begin());
    std::copy(right.begin(), right.end(), words.begin() + 8);
    return words;
}

}  // namespace

Blake3::Blake3() noexcept { chunk_.reset(0); }

void Blake3::push_chunk_cv(Words cv, std::uint64_t total_chunks) noexcept {
    // Merge rule: every trailing zero bit of the chunk count closes a complete subtree, so the
    // stack's top joins the new value as their parent. What stays on the stack is one subtree per
    // set bit of the count, and those are merged only at finalisation.
    while ((total_chunks & 1) == 0) {
        --cv_stack_len_;
        const Output parent{kIv, parent_block(cv_stack_[cv_stack_len_], cv), 0, kBlockLen, kParent};
        cv = parent.chaining_value();
        total_chunks >>= 1;
    }
    cv_stack_[cv_stack_len_++] = cv;
}

void Blake3::update(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // A full chunk is closed only once more input follows: the last chunk is the root's
        // subject when the input is a single chunk.
        if (chunk_.len() == kChunkLen) {
            const Words chunk_cv = chunk_.output().chaining_value();
            const std::uint64_t total_chunks = chunk_.chunk_counter + 1;
            push_chunk_cv(chunk_cv, total_chunks);
            chunk_.reset(total_chunks);
        }
        const std::size_t take = std::min(kChunkLen - chunk_.len(), size);
        chunk_.update(data, take);
        data += take;
        size -= take;
    }
}

void Blake3::update(std::string_view bytes) noexcept {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Blake3::Output Blake3::root_output() const noexcept {
    // The current chunk joins the stacked subtrees from the right, newest first.
    Output output = chunk_.output();
    for (std::size_t remaining = cv_stack_len_; remaining > 0; --remaining) {
        output = Output{kIv, parent_block(cv_stack_[remaining - 1], output.chaining_value()), 0, kBlockLen, kParent};
    }
    return output;
}

Blake3Digest Blake3::finalize() const noexcept {
    Blake3Digest digest{};
    root_output().root_bytes(digest);
    return digest;
}

Blake3Digest blake3(std::span<const std::uint8_t> bytes) noexcept {
    Blake3 h;
    h.update(bytes);
    return h.finalize();
}

Blake3Digest blake3(std::string_view bytes) noexcept {
    Blake3 h;
    h.update(bytes);
    return h.finalize();
}

std::string blake3_hex(std::span<const std::uint8_t> bytes) { return hex_lower(blake3(bytes)); }

std::string blake3_hex(std::string_view bytes) { return hex_lower(blake3(bytes)); }

}  // namespace sorrelbay::util
