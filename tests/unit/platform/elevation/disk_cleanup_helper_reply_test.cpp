/*
 * Checks how a helper reply document is accepted, in three stages. The size limit comes first,
 * then strict decoding of the envelope and its payload, then correlation of the protocol and token
 * with the run's token. Documents are built by reply(), as a JSON object with protocol, token and
 * payload, or by hand for array forms and malformed input. Each stage refuses with its own
 * message: kHelperReplyTooLarge, kHelperReplyInvalid or kHelperReplyCorrelationFailed. The tests
 * tell these apart to show which stage refused.
 */
#include "platform/elevation/disk_cleanup_helper_reply.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform::elevation {
namespace {

// A 64-character token; the correlation test drops one character from it.
const std::string kToken(64, 'a');

std::string reply(std::string_view payload, std::string_view token = kToken,
                  std::string_view protocol = "sorrelbay-disk-cleanup-helper-v2") {
    return "{\"protocol\":\"" + std::string(protocol) + "\",\"token\":\"" + std::string(token) +
           "\",\"payload\":" + std::string(payload) + "}";
}

// A valid execution payload, used as the baseline that the other cases vary.
constexpr std::string_view kExecution =
    R"({"kind":"execution","status":"completed","bytes_expected":1048576,"released_bytes":1048576,)"
    R"("affected_item_count":3,"failed_item_count":0})";

TEST(DiskCleanupHelperReply, AcceptedExecution) {
    auto payload = accept_disk_cleanup_helper_reply(reply(kExecution), kToken);
    ASSERT_TRUE(payload.has_value());
    const auto& execution = std::get<HelperExecution>(*payload);
    EXPECT_EQ(execution.status, DiskCleanupExecutionStatus::Completed);
    EXPECT_EQ(execution.bytes_expected, 1048576U);
    EXPECT_EQ(execution.released_bytes, 1048576U);
    EXPECT_EQ(execution.affected_item_count, 3U);
    EXPECT_EQ(execution.failed_item_count, 0U);
}

// Each case is a whole document plus whether it must be accepted. Trailing whitespace is allowed
// but trailing content is not, and payload fields may come in any order. Numbers must be
// non-negative integers with no fraction or exponent that fit 64 bits, so 18446744073709551615
// passes and one more fails. Enum values are exact lowercase strings or an object with a null
// value. Keys are case-sensitive, required and unique, and no extra keys are allowed. Envelope and
// payload may also be positional arrays, but only at full length.
TEST(DiskCleanupHelperReply, DecodingRules) {
    const std::pair<std::string, bool> cases[] = {
        {reply(kExecution) + "\n", true},
        {reply(kExecution) + " \t\r\n", true},
        {reply(kExecution) + "{}", false},
        {reply(R"({"status":"partial","bytes_expected":1,"released_bytes":1,"affected_item_count":1,)"
               R"("failed_item_count":1,"kind":"execution"})"),
         true},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":18446744073709551615,"item_count":0,)"
               R"("elapsed_ms":0})"),
         true},
        {reply(R"({"kind":"estimate","availability":"Ready","bytes":1,"item_count":0,"elapsed_ms":0})"), false},
        {reply(R"({"kind":"estimate","availability":{"ready":null},"bytes":1,"item_count":0,"elapsed_ms":0})"),
         true},
        {reply(R"({"kind":"estimate","availability":{"ready":1},"bytes":1,"item_count":0,"elapsed_ms":0})"),
         false},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":-1,"item_count":0,"elapsed_ms":0})"), false},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":1.0,"item_count":0,"elapsed_ms":0})"), false},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":1e3,"item_count":0,"elapsed_ms":0})"), false},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":18446744073709551616,"item_count":0,)"
               R"("elapsed_ms":0})"),
         false},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":1,"item_count":0})"), false},
        {reply(R"({"kind":"estimate","availability":"ready","bytes":1,"item_count":0,"elapsed_ms":0,"note":1})"),
         false},
        {reply(R"({"kind":"error","code":"operationFailed"})"), true},
        {reply(R"({"kind":"error","code":"operationFailed","kind":"error"})"), false},
        {reply(R"({"Kind":"error","code":"operationFailed"})"), false},
        {reply(R"({"kind":1,"code":"operationFailed"})"), false},
        {reply(R"(["error","invalidData"])"), true},
        {reply(R"(["error"])"), false},
        {reply(R"("error")"), false},
        {"[\"sorrelbay-disk-cleanup-helper-v2\",\"" + kToken + "\",[\"error\",\"invalidData\"]]", true},
        {"[\"sorrelbay-disk-cleanup-helper-v2\",\"" + kToken + "\"]", false},
        {"{\"Protocol\":\"sorrelbay-disk-cleanup-helper-v2\",\"token\":\"" + kToken +
             "\",\"payload\":[\"error\",\"invalidData\"]}",
         false},
        {"{\"protocol\":\"sorrelbay-disk-cleanup-helper-v2\",\"token\":\"" + kToken +
             "\",\"payload\":[\"error\",\"invalidData\"],\"message\":\"x\"}",
         false},
        {"", false},
        {"   ", false},
    };
    for (const auto& [document, accepted] : cases) {
        SCOPED_TRACE(document);
        auto result = accept_disk_cleanup_helper_reply(document, kToken);
        EXPECT_EQ(result.has_value(), accepted);
        // Every decoding refusal is the same InvalidData error with mutation_possible false,
        // whichever rule was broken.
        if (!accepted) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, kHelperReplyInvalid);
            EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidData);
            EXPECT_FALSE(result.error().mutation_possible);
        }
    }
}

// The padding is trailing spaces, which decoding allows, so the one byte past kHelperReplyLimit is
// the only reason for kHelperReplyTooLarge. A document of exactly the limit is accepted.
TEST(DiskCleanupHelperReply, SizeLimitComesFirst) {
    std::string padded = reply(kExecution);
    padded.append(kHelperReplyLimit - padded.size(), ' ');
    EXPECT_TRUE(accept_disk_cleanup_helper_reply(padded, kToken).has_value());
    padded.push_back(' ');
    auto too_large = accept_disk_cleanup_helper_reply(padded, kToken);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().message, kHelperReplyTooLarge);
}

// A wrong protocol version, a token differing only in the case of one character, or a token one
// character short each fail correlation rather than decoding. Each document therefore decoded
// cleanly before being compared.
TEST(DiskCleanupHelperReply, CorrelationAfterDecoding) {
    std::string upper = kToken;
    upper[10] = 'A';
    for (const std::string& document : {reply(kExecution, kToken, "sorrelbay-disk-cleanup-helper-v3"),
                                        reply(kExecution, upper), reply(kExecution, kToken.substr(1))}) {
        SCOPED_TRACE(document);
        auto result = accept_disk_cleanup_helper_reply(document, kToken);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, kHelperReplyCorrelationFailed);
    }
    // Escapes are resolved before the comparison.
    std::string escaped = reply(kExecution);
    escaped.replace(escaped.find(kToken), 1, "\\u0061");
    EXPECT_TRUE(accept_disk_cleanup_helper_reply(escaped, kToken).has_value());
}

// Round trip for each payload kind: the written document is accepted, and writing the accepted
// payload again gives identical text. Writer and reader therefore agree on field names, order and
// enum spellings.
TEST(DiskCleanupHelperReply, WrittenRepliesAreAccepted) {
    const HelperPayload payloads[] = {
        HelperEstimate{DiskCleanupAvailability::ElevationRequired, 1, 2, 3},
        HelperExecution{DiskCleanupExecutionStatus::VerificationFailed, 4, 5, 6, 7},
        HelperError{HelperErrorCode::InvalidData},
    };
    for (const auto& payload : payloads) {
        const std::string document = disk_cleanup_helper_reply_document(kToken, payload);
        auto accepted = accept_disk_cleanup_helper_reply(document, kToken);
        ASSERT_TRUE(accepted.has_value()) << document;
        EXPECT_EQ(disk_cleanup_helper_reply_document(kToken, *accepted), document);
    }
}

}  // namespace
}  // namespace sorrelbay::platform::elevation
