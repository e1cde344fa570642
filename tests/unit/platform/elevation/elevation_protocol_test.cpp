/*
 * Exercises the elevation wire protocol: encoding request lines, writing them through a byte
 * stream under a size limit with short and interrupted sends, reading newline-terminated responses
 * through ElevationLineReader, and decoding, re-encoding and classifying response lines.
 * ScriptedStream stands in for the transport. It feeds receives from a queue of chunks and
 * captures sends, so each test controls how bytes arrive and how many a send accepts. Failing
 * cases check the IoErrorKind the protocol layer assigns, not just that decoding failed.
 */
#include "platform/elevation/elevation_protocol.hpp"

#include <deque>

#include <gtest/gtest.h>

namespace sorrelbay::platform::elevation {
namespace {

// Hands out one scripted chunk per receive, then the end of the stream; records what is sent, in
// pieces of at most `send_limit` bytes.
class ScriptedStream final : public ElevationByteStream {
public:
    std::deque<std::string> chunks;
    std::string sent;
    std::size_t send_limit = SIZE_MAX;
    std::deque<Result<std::size_t, IoError>> send_script;

    Result<std::size_t, IoError> receive(char* buffer, std::size_t size) override {
        // An empty queue reports zero bytes, which the reader takes as the end of the stream.
        if (chunks.empty()) return std::size_t{0};
        std::string& chunk = chunks.front();
        const std::size_t n = std::min(size, chunk.size());
        chunk.copy(buffer, n);
        chunk.erase(0, n);
        if (chunk.empty()) chunks.pop_front();
        return n;
    }
    Result<std::size_t, IoError> send(const char* bytes, std::size_t size) override {
        // Each send first consumes one scripted result. An error is returned without recording
        // anything, and a success only lets the call fall through to the normal copy.
        if (!send_script.empty()) {
            auto next = send_script.front();
            send_script.pop_front();
            if (!next) return next;
        }
        // A send_limit of 0 makes every send accept nothing, which the writer must report rather
        // than loop on.
        const std::size_t n = std::min(size, send_limit);
        sent.append(bytes, n);
        return n;
    }
};

// Fields go in by position: execute false, port 1, the given token, parent pid 2 and request id 3,
// as the expected launch line below shows.
LaunchRequest launch_with_token(std::string token) {
    return LaunchRequest{DiskCleanupRequest{false, 1, std::move(token), 2}, 3};
}

TEST(ElevationProtocol, PingAndLaunchLines) {
    auto ping = elevation_request_line(PingRequest{});
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(*ping, "{\"type\":\"ping\"}\n");
    // Fifteen characters of JSON plus the line feed.
    EXPECT_EQ(ping->size(), 16U);

    auto launch = elevation_request_line(launch_with_token("T"));
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(*launch, "{\"type\":\"launch\",\"request_id\":3,\"request\":{\"capability\":\"diskCleanup\","
                       "\"execute\":false,\"port\":1,\"token\":\"T\",\"parent_pid\":2}}\n");
}

TEST(ElevationProtocol, RequestSizeLimit) {
    // base is the launch line with an empty token and no line feed. A token of 65535 - base plain
    // letters gives a 65535-byte body plus the feed, exactly 65536 bytes, which is written. One
    // letter more is refused before any byte goes out.
    const std::size_t base = elevation_request_line(launch_with_token(""))->size() - 1;
    ScriptedStream stream;
    ASSERT_TRUE(write_elevation_request(stream, launch_with_token(std::string(65535 - base, 'a'))).has_value());
    EXPECT_EQ(stream.sent.size(), 65536U);

    ScriptedStream refused;
    auto result = write_elevation_request(refused, launch_with_token(std::string(65536 - base, 'a')));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
    EXPECT_TRUE(refused.sent.empty());
}

TEST(ElevationProtocol, SendsInPiecesRetriesInterruptsAndRefusesZero) {
    ScriptedStream stream;
    stream.send_limit = 3;
    stream.send_script.push_back(Unexpected(IoError::from_kind(IoErrorKind::Interrupted, "again")));
    // With 3-byte pieces and one Interrupted failure first, the 16-byte ping needs six accepted
    // sends, so the writer must retry the interrupted call and continue after short writes.
    ASSERT_TRUE(write_elevation_request(stream, PingRequest{}).has_value());
    EXPECT_EQ(stream.sent, "{\"type\":\"ping\"}\n");

    ScriptedStream stuck;
    stuck.send_limit = 0;
    auto result = write_elevation_request(stuck, PingRequest{});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::WriteZero);
}

TEST(ElevationProtocol, LineReaderLimitsAndBuffering) {
    {
        ScriptedStream stream;
        // Both lines arrive in one chunk, so the reader must keep the bytes after the first feed
        // for the second read. The second line also shows that the array form and a CRLF ending
        // are accepted.
        stream.chunks = {"{\"type\":\"pong\"}\n[\"launched\",7,1234,5678]\r\n"};
        ElevationLineReader reader(stream);
        auto first = read_elevation_response(reader);
        auto second = read_elevation_response(reader);
        ASSERT_TRUE(first.has_value());
        ASSERT_TRUE(second.has_value());
        EXPECT_TRUE(std::holds_alternative<PongResponse>(*first));
        const auto& launched = std::get<LaunchedResponse>(*second);
        EXPECT_EQ(launched.request_id, 7U);
        EXPECT_EQ(launched.handle, 1234U);
        EXPECT_EQ(launched.process_id, 5678U);
    }
    struct Case {
        std::size_t length;  // line length, line feed included
        bool terminated;
        std::optional<IoErrorKind> error;
    };
    for (const Case& c : {Case{65536, true, std::nullopt}, Case{65537, true, IoErrorKind::InvalidData},
                          Case{70000, false, IoErrorKind::InvalidData}, Case{100, false, IoErrorKind::UnexpectedEof}}) {
        SCOPED_TRACE(c.length);
        // The 15-character pong object is padded with spaces to length - 1 bytes, so a terminated
        // line is exactly length bytes. An unterminated 70000-byte run is refused as too long
        // before the stream ends, while an unterminated 100-byte line runs into the end of the
        // stream.
        std::string line = "{\"type\":\"pong\"}" + std::string(c.length - 16, ' ');
        if (c.terminated) line.push_back('\n');
        ScriptedStream stream;
        // Arrives in pieces smaller and larger than the reader's buffer.
        for (std::size_t at = 0; at < line.size(); at += 5000) stream.chunks.push_back(line.substr(at, 5000));
        ElevationLineReader reader(stream);
        auto result = read_elevation_response(reader);
        if (!c.error) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), *c.error);
        }
    }
}

struct DecodeCase {
    std::string_view line;
    bool accepted;
};

TEST(ElevationProtocol, ResponseDecodingRules) {
    // Accepted: keys in any order, escaped characters in keys and values, an array form with
    // exactly the expected element count, a reason given as a bare name or as a one-key object
    // holding null or an empty object, and ids up to the full 64-bit range with process ids up to
    // the 32-bit one. Refused: duplicate keys, wrong case, fractions, negatives, exponents,
    // overflow, missing fields, a null string, a malformed byte, trailing values, and an extra
    // version field on a hello, though a pong tolerates an extra nested field.
    const DecodeCase cases[] = {
        {R"({"protocol":"sorrelbay-elevation-v1","token":"t","type":"hello"})", true},
        {R"({"type":"hello","protocol":"p","token":"t","version":1})", false},
        {R"({"type":"pong","extra":[1,{"a":2}]})", true},
        {R"({"type":"pong","type":"pong"})", false},
        {R"(["pong"])", true},
        {R"(["pong",1])", false},
        {R"([])", false},
        {R"({"code":5})", false},
        {R"("pong")", false},
        {R"({"type":"Pong"})", false},
        {R"({"type":"launched","request_id":1.0,"handle":1,"process_id":1})", false},
        {R"({"type":"launched","request_id":-1,"handle":1,"process_id":1})", false},
        {R"({"type":"launched","request_id":1e3,"handle":1,"process_id":1})", false},
        {R"({"type":"launched","request_id":18446744073709551615,"handle":1,"process_id":4294967295})", true},
        {R"({"type":"launched","request_id":1,"handle":1,"process_id":4294967296})", false},
        {R"({"type":"launched","request_id":1,"handle":1})", false},
        {R"({"type":"launched","request_id":1,"handle":1,"process_id":1,"request_id":1})", false},
        {R"(["launched",7,1234])", false},
        {R"(["launched",7,1234,5678,9])", false},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":"native"})", true},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":{"native":null}})", true},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":{"itemChanged":{}}})", true},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":{}})", false},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":{"native":null,"itemChanged":null}})", false},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":"Native"})", false},
        {R"({"type":"rejected","request_id":1,"code":0,"reason":{"native":1}})", false},
        {R"({"type":"bootstrapFailed","code":5}{"type":"pong"})", false},
        {R"({"type":"hello","protocol":null,"token":"t"})", false},
        {"{\"type\":\"hello\",\"protocol\":\"p\",\"token\":\"\xFF\"}", false},
        {"{\"type\":\"he\\u006clo\",\"protocol\":\"p\",\"tok\\u0065n\":\"t\"}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Parsing takes a whole line, and the rejected case below, which has no line feed, shows
        // the feed is optional here.
        auto result = parse_elevation_response(std::string(c.line) + "\n");
        EXPECT_EQ(result.has_value(), c.accepted);
    }
    auto rejected = parse_elevation_response(R"({"type":"rejected","request_id":9,"code":0,"reason":"itemChanged"})");
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(std::get<RejectedResponse>(*rejected).reason, RejectionReason::ItemChanged);
    EXPECT_EQ(std::get<RejectedResponse>(*rejected).request_id, 9U);
}

// A line that ends before its value is complete counts as UnexpectedEof. A string cut off by the
// line end, or text after the value, counts as InvalidData.
TEST(ElevationProtocol, EarlyEndsAndBrokenStringsAreClassified) {
    const std::pair<std::string_view, IoErrorKind> cases[] = {
        {"   \n", IoErrorKind::UnexpectedEof},
        {"{\"type\":\"pong\"\n", IoErrorKind::UnexpectedEof},
        {"{\"type\":\n", IoErrorKind::UnexpectedEof},
        {"{\"type\":\"pong\n", IoErrorKind::InvalidData},
        {"{\"type\":\"pong\"} x\n", IoErrorKind::InvalidData},
    };
    for (const auto& [line, kind] : cases) {
        SCOPED_TRACE(line);
        ScriptedStream stream;
        stream.chunks = {std::string(line)};
        ElevationLineReader reader(stream);
        auto result = read_elevation_response(reader);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), kind);
    }
}

TEST(ElevationProtocol, ResponseLinesReadBack) {
    const Response responses[] = {
        BootstrapFailedResponse{5},
        HelloResponse{"sorrelbay-elevation-v1", "a\"b"},
        PongResponse{},
        LaunchedResponse{18446744073709551615ULL, 1234, 5678},
        RejectedResponse{2, 0, RejectionReason::ItemChanged},
    };
    for (const auto& response : responses) {
        // Each response must encode, parse back and encode again to the identical line, covering
        // an escaped quote in the token and the largest request id.
        const std::string line = elevation_response_line(response);
        ASSERT_EQ(line.back(), '\n');
        auto decoded = parse_elevation_response(line);
        ASSERT_TRUE(decoded.has_value()) << line;
        EXPECT_EQ(elevation_response_line(*decoded), line);
    }
}

TEST(ElevationProtocol, NativeCodeOfAnIoError) {
    // An error built with its own code keeps it, while one built from a kind alone gets a fixed
    // code for that kind, 109 for UnexpectedEof.
    EXPECT_EQ(native_code_of_io_error(IoError::from_parts(IoErrorKind::TimedOut, 10060, "timed out")), 10060U);
    EXPECT_EQ(native_code_of_io_error(IoError::from_kind(IoErrorKind::UnexpectedEof, "closed")), 109U);
}

}  // namespace
}  // namespace sorrelbay::platform::elevation
