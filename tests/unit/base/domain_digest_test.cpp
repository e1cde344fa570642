/*
 * Checks the DomainDigest builder: the domain string goes into the BLAKE3 stream raw, each later
 * field is appended in a framed form, and finish_hex returns 64 hex digits.
 */
#include "base/domain_digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::util {
namespace {

using namespace std::string_literals;

TEST(DomainDigest, RawDomainThenFramedText) {
    // Checked against b3sum over the same byte stream.
    const std::string hex = DomainDigest("sorrelbay-test-domain").text("all").bytes("xyz").finish_hex();
    EXPECT_EQ(hex, "27c16c521a7d5e0e8b6dad227ce45bd495bc0db5b2e20db1028b9fb7e524155e");
}

TEST(DomainDigest, FramingMatchesTheHandWrittenStream) {
    // Framing as written here: text is an 8-byte little-endian length followed by its bytes, u32
    // and u64 values are little-endian, a flag is one byte 1 or 0, and empty text is just a zero
    // length.
    const std::string expected_stream = "dom"s + "\x03\0\0\0\0\0\0\0all"s + "\x04\x03\x02\x01"s +
                                        "\x05\0\0\0\0\0\0\0"s + "\x01\x00"s + "\0\0\0\0\0\0\0\0"s;
    const std::string hex = DomainDigest("dom")
                                .text("all")
                                .u32_le(0x01020304)
                                .u64_le(5)
                                .flag(true)
                                .flag(false)
                                .text("")
                                .finish_hex();
    EXPECT_EQ(hex, blake3_hex(expected_stream));
    EXPECT_EQ(hex.size(), 64u);
}

TEST(DomainDigest, DomainAsTextFieldDiffersFromRawDomain) {
    // Some digests frame the domain like any other text; the two forms must not collide.
    const std::string framed = DomainDigest().text("sorrelbay-scan-plan-v3").finish_hex();
    // 0x16 is 22, the byte length of "sorrelbay-scan-plan-v3", written as the 8-byte length
    // prefix.
    EXPECT_EQ(framed, blake3_hex("\x16\0\0\0\0\0\0\0sorrelbay-scan-plan-v3"s));
    EXPECT_NE(framed, DomainDigest("sorrelbay-scan-plan-v3").finish_hex());
}

}  // namespace
}  // namespace sorrelbay::util
