/*
 * Checks SHA-256 against known digests, from empty input through one million bytes. It also checks
 * that feeding the input in pieces through Sha256::update and then calling finish gives the same
 * digest as hashing it whole.
 */
#include "base/sha256.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::util {
namespace {

std::string hex_of(std::string_view input) { return hex_lower(sha256(input)); }

TEST(Sha256, StandardVectors) {
    EXPECT_EQ(hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex_of(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, IncrementalUpdatesEqualOneShot) {
    Sha256 h;
    // The split after 20 bytes is not on a 64-byte block boundary, and the empty update in between
    // must leave the digest unchanged.
    h.update("abcdbcdecdefdefgefgh");
    h.update("");
    h.update("fghighijhijkijkljklmklmnlmnomnopnopq");
    EXPECT_EQ(hex_lower(h.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace sorrelbay::util
