/*
 * Drives launch_privileged_process against FakeHost to check the life of an elevation session. It
 * covers authorising a helper through an elevated start, accepting only the right peer's hello,
 * and reusing the session after a ping. It also covers expiring, discarding or keeping the session
 * depending on how the helper answers. FakeHelper plugs into the host's on_start hook, creating
 * the helper process and its loopback connection and answering each request line the session
 * sends. The fixture keeps one ElevationSessionSlot across launches, so later launches see
 * whatever session earlier ones left, and a log capture lets tests check events and that the token
 * never appears.
 */
#include "platform/elevation/elevation_session.hpp"

#include <gtest/gtest.h>

#include "base/blake3.hpp"
#include "platform/elevation/elevation_identity.hpp"
#include "platform/elevation/helper_requests.hpp"
#include "support/log_capture.hpp"
#include "unit/platform/elevation/fake_elevation_host.hpp"

namespace sorrelbay::test::elevation {
namespace {

constexpr std::uint32_t kHelperPid = 900;
constexpr std::uint32_t kChildPid = 901;

// Splits on single spaces and keeps empty pieces, so "a  b" gives a, an empty string and b, and an
// empty text gives one empty string. Used to pick fields out of the helper argument line.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto space = text.find(' ', at);
        out.push_back(text.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return out;
}

// A helper that connects right after its start, says hello with the token of its argument line
// and answers each request through `answer` (by default: pong, and a launched child).
struct FakeHelper {
    FakeHost& host;
    std::shared_ptr<FakeProcessState> process;
    std::shared_ptr<FakeConnectionState> connection;
    // Turns the judged request into the helper's reply. An empty result sends nothing, which
    // leaves the session's read to time out.
    std::function<std::optional<Response>(const HelperRequestDecision&)> answer;
    std::vector<std::string> request_lines;
    // When set, the hello carries this token instead of the one from the argument line.
    std::string hello_token_override;
    // Handle of the last child the default answer created, compared with what the launch returns.
    std::uint64_t child_handle = 0;

    explicit FakeHelper(FakeHost& h) : host(h) {
        host.on_start = [this](const std::string& parameters) { return start(parameters); };
        answer = [this](const HelperRequestDecision& decision) -> std::optional<Response> {
            if (std::holds_alternative<HelperPing>(decision)) return PongResponse{};
            const auto& order = std::get<HelperLaunchOrder>(decision);
            auto child = host.add_process(kChildPid);
            child_handle = child->handle;
            return LaunchedResponse{order.request_id, child->handle, kChildPid};
        };
    }

    Result<std::unique_ptr<ProcessHandle>, std::uint32_t> start(const std::string& parameters) {
        const auto items = words(parameters);
        process = host.add_process(kHelperPid);
        // Argument field 1 is the listener port and field 2 the token.
        connection = host.connect(static_cast<std::uint16_t>(std::stoul(items[1])), kHelperPid, host.now());
        // An open connection with nothing queued makes reads time out instead of reporting the end
        // of the stream.
        connection->closed = false;
        const std::string token = hello_token_override.empty() ? items[2] : hello_token_override;
        connection->incoming.push_back(elevation_response_line(HelloResponse{"sorrelbay-elevation-v1", token}));
        connection->on_line = [this](FakeConnectionState& state, const std::string& line) {
            request_lines.push_back(line);
            // 4321 matches the parent pid in the request and in the argument line. A line the
            // judge refuses gets no answer.
            auto decision = judge_helper_request_line(line, 4321);
            if (!decision) return;
            if (auto response = answer(*decision)) state.incoming.push_back(elevation_response_line(*response));
        };
        return host.handle_of(process);
    }
};

PrivilegedRequest disk_cleanup() { return DiskCleanupRequest{false, 50000, std::string(64, 'b'), 4321}; }

class ElevationSessionTest : public ::testing::Test {
protected:
    FakeHost host;
    FakeHelper helper{host};
    ElevationSessionSlot slot;
    LogCapture log{"sorrelbay_platform::elevation=info"};

    // Every launch uses the same slot and host, so a session authorised by one call is the one the
    // next call sees.
    Result<std::unique_ptr<ProcessHandle>, PrivilegedLaunchError> launch(const LaunchContext& context = {}) {
        return launch_privileged_process(slot, host, disk_cleanup(), context);
    }
};

TEST_F(ElevationSessionTest, AuthorisesThenReusesTheSession) {
    auto first = launch();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)->native_value(), helper.child_handle);
    auto second = launch();
    ASSERT_TRUE(second.has_value());

    // One elevated start for two launches shows that the second launch reused the session.
    ASSERT_EQ(host.start_parameters.size(), 1U);
    const auto items = words(host.start_parameters[0]);
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[0], "--sorrelbay-elevation-helper-v1");
    // The first listener the fake host binds gets 50123, and the next gets 50124.
    EXPECT_EQ(items[1], "50123");
    EXPECT_TRUE(is_token_text(items[2]));
    EXPECT_EQ(items[3], "4321");
    // The fifth field carries the caller's process creation time as a decimal number.
    EXPECT_EQ(items[4], "133500000000000000");

    // A launch with request id 1, then the health-check ping before reuse, then a launch with id
    // 2.
    ASSERT_EQ(helper.request_lines.size(), 3U);
    EXPECT_NE(helper.request_lines[0].find("\"request_id\":1,"), std::string::npos);
    EXPECT_EQ(helper.request_lines[1], "{\"type\":\"ping\"}\n");
    EXPECT_NE(helper.request_lines[2].find("\"request_id\":2,"), std::string::npos);
    // The listener is no longer held once the launches are done.
    EXPECT_TRUE(host.listeners[0]->dropped);

    // The session id is a 12-character digest of the token. Every log line must carry it and none
    // may carry the token itself.
    const std::string id = elevation_session_id(items[2]);
    ASSERT_EQ(id.size(), 12U);
    EXPECT_EQ(log.matching({"windows_elevation_session_reused session_id=" + id + " capability=disk_cleanup"}).size(), 1U);
    EXPECT_EQ(log.matching({"status=ready", "helper_pid=900"}).size(), 1U);
    EXPECT_EQ(log.matching({"windows_elevation_launch_finished", "status=started child_pid=901"}).size(), 2U);
    for (const auto& line : log.lines()) {
        EXPECT_NE(line.find("session_id=" + id), std::string::npos) << line;
        EXPECT_EQ(line.find(items[2]), std::string::npos) << "the token reached the log: " << line;
    }
}

TEST_F(ElevationSessionTest, ExpiredSessionIsAuthorisedAnew) {
    ASSERT_TRUE(launch().has_value());
    const auto first_token = words(host.start_parameters[0])[2];
    // Ending the helper at the current fake time makes the next health check fail.
    helper.process->ends_at = host.now();
    ASSERT_TRUE(launch().has_value());
    ASSERT_EQ(host.start_parameters.size(), 2U);
    const auto second = words(host.start_parameters[1]);
    // A fresh authorisation means a new listener port and a new token, and request ids restart at
    // 1.
    EXPECT_EQ(second[1], "50124");
    EXPECT_NE(second[2], first_token);
    EXPECT_NE(helper.request_lines.back().find("\"request_id\":1,"), std::string::npos);
    EXPECT_EQ(log.matching({"windows_elevation_session_expired", "reason=health_check"}).size(), 1U);
}

TEST_F(ElevationSessionTest, PingAnsweredOtherwiseExpiresTheSession) {
    ASSERT_TRUE(launch().has_value());
    // Every request, the ping included, gets a hello, so the reused session fails its check and
    // the fresh session's launch also gets an answer of the wrong type.
    helper.answer = [](const HelperRequestDecision&) -> std::optional<Response> {
        return HelloResponse{"sorrelbay-elevation-v1", "x"};
    };
    auto second = launch();
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(log.matching({"windows_elevation_session_expired"}).size(), 1U);
    // Two starts show that the expired session led to a new authorisation before the launch
    // failed.
    EXPECT_EQ(host.start_parameters.size(), 2U);
}

TEST_F(ElevationSessionTest, DeclinedPromptIsCancelledWithoutWaiting) {
    // The elevated start fails with code 1223 before any helper process exists.
    host.on_start = [](const std::string&) -> Result<std::unique_ptr<ProcessHandle>, std::uint32_t> {
        return Unexpected(std::uint32_t{1223});
    };
    auto result = launch();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().native_code, 1223U);
    // Nothing ran, so the error says the child cannot have started, and no session is kept.
    EXPECT_FALSE(result.error().may_have_started);
    EXPECT_EQ(log.matching({"INFO", "windows_elevation_authorization_finished", "status=cancelled native_code=1223"})
                  .size(),
              1U);
    EXPECT_FALSE(slot.holds_session());
}

TEST_F(ElevationSessionTest, ForeignAndSilentConnectionsDoNotEndTheAuthorisation) {
    // Keeps FakeHelper's own start so the real helper still connects after the decoys.
    auto start = helper.host.on_start;
    host.on_start = [&](const std::string& parameters) {
        const auto port = static_cast<std::uint16_t>(std::stoul(words(parameters)[1]));
        // Another local process gets there first; then the helper connects and stays silent;
        // then it sends a hello with the wrong token; then the right one.
        auto foreign = host.connect(port, 5555, host.now());
        // Right token but owned by pid 5555, so only the peer check can refuse it.
        foreign->incoming.push_back(elevation_response_line(HelloResponse{"sorrelbay-elevation-v1",
                                                                          words(parameters)[2]}));
        auto silent = host.connect(port, kHelperPid, host.now());
        silent->closed = false;
        auto wrong = host.connect(port, kHelperPid, host.now());
        std::string bad_token = words(parameters)[2];
        bad_token.back() = bad_token.back() == 'a' ? 'b' : 'a';
        wrong->incoming.push_back(elevation_response_line(HelloResponse{"sorrelbay-elevation-v1", bad_token}));
        auto wrong_protocol = host.connect(port, kHelperPid, host.now());
        wrong_protocol->incoming.push_back(
            elevation_response_line(HelloResponse{"sorrelbay-elevation-v2", words(parameters)[2]}));
        return start(parameters);
    };
    auto result = launch();
    ASSERT_TRUE(result.has_value());
    // Only the foreign connection fails the process check. The silent, wrong-token and
    // wrong-protocol ones are passed over without ending the wait.
    EXPECT_EQ(log.matching({"WARN", "windows_elevation_peer_rejected", "reason=process_identity"}).size(), 1U);
    // The accepted connection is switched to blocking reads bounded by kSessionIoTimeout.
    EXPECT_TRUE(helper.connection->blocking);
    EXPECT_EQ(helper.connection->read_timeout, kSessionIoTimeout);
}

TEST_F(ElevationSessionTest, BootstrapFailureEndsTheAuthorisation) {
    host.on_start = [&](const std::string& parameters) -> Result<std::unique_ptr<ProcessHandle>, std::uint32_t> {
        auto process = host.add_process(kHelperPid);
        auto connection = host.connect(static_cast<std::uint16_t>(std::stoul(words(parameters)[1])), kHelperPid,
                                       host.now());
        // The helper sends a bootstrap failure with code 5 instead of a hello.
        connection->incoming.push_back(elevation_response_line(BootstrapFailedResponse{5}));
        helper.process = process;
        return host.handle_of(process);
    };
    auto result = launch();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().native_code, 5U);
    EXPECT_FALSE(result.error().may_have_started);
    // The helper's process handle is released once the authorisation gives up.
    EXPECT_TRUE(helper.process->dropped);
    EXPECT_EQ(log.matching({"WARN", "status=bootstrap_failed native_code=5"}).size(), 1U);
}

TEST_F(ElevationSessionTest, HandshakeFailsAfterTheLimitOrWhenTheHelperEnds) {
    // The helper starts but never connects.
    host.on_start = [&](const std::string&) -> Result<std::unique_ptr<ProcessHandle>, std::uint32_t> {
        helper.process = host.add_process(kHelperPid);
        return host.handle_of(helper.process);
    };
    auto result = launch();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().native_code, 1460U);
    // The fake clock only moves while the code waits, so this elapsed time shows the wait lasted
    // at least kHelperConnectLimit.
    EXPECT_GE(host.now_value() - host.start_time(), kHelperConnectLimit);
    EXPECT_EQ(log.matching({"WARN", "status=handshake_failed"}).size(), 1U);

    const auto before = host.now_value();
    host.on_start = [&](const std::string&) -> Result<std::unique_ptr<ProcessHandle>, std::uint32_t> {
        helper.process = host.add_process(kHelperPid);
        // This helper ends 200 ms in, so the wait must notice the exit instead of running to the
        // limit.
        helper.process->ends_at = host.now() + Millis{200};
        return host.handle_of(helper.process);
    };
    result = launch();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().native_code, 1460U);
    EXPECT_LT(host.now_value() - before, Millis{1000});
}

TEST_F(ElevationSessionTest, CancellationEndsTheWaitForTheHelper) {
    host.on_start = [&](const std::string&) -> Result<std::unique_ptr<ProcessHandle>, std::uint32_t> {
        helper.process = host.add_process(kHelperPid);
        return host.handle_of(helper.process);
    };
    int polls = 0;
    LaunchContext context;
    // Reports cancellation on the fourth poll.
    context.cancellation = [&polls] { return ++polls > 3; };
    auto result = launch(context);
    ASSERT_FALSE(result.has_value());
    // Cancellation gives the same code as a declined prompt and ends well within a second of fake
    // time.
    EXPECT_EQ(result.error().native_code, 1223U);
    EXPECT_LT(host.now_value() - host.start_time(), Millis{1000});
}

TEST_F(ElevationSessionTest, InvalidLaunchedHandlesDiscardTheSession) {
    struct Case {
        const char* name;
        std::function<LaunchedResponse(std::uint64_t id)> launched;
    };
    // A process handle the caller owns (its listener or event, say).
    const auto callers = host.add_process(kChildPid);
    // Handles passed in reserved_handles must never be accepted as the child.
    const std::uint64_t reserved[] = {callers->handle};
    // Each answer names a handle the session must refuse: process id 0, a null handle, a handle
    // whose process differs from the reported pid, the helper's own process, the caller's own pid,
    // and a reserved handle.
    const Case cases[] = {
        {"process id 0", [&](std::uint64_t id) { return LaunchedResponse{id, host.add_process(kChildPid)->handle, 0}; }},
        {"handle 0", [&](std::uint64_t id) { return LaunchedResponse{id, 0, kChildPid}; }},
        {"handle of another process",
         [&](std::uint64_t id) { return LaunchedResponse{id, host.add_process(999)->handle, kChildPid}; }},
        {"the helper's own handle",
         [&](std::uint64_t id) { return LaunchedResponse{id, helper.process->handle, kHelperPid}; }},
        {"our own process", [&](std::uint64_t id) { return LaunchedResponse{id, host.add_process(4321)->handle, 4321}; }},
        {"a handle of the caller", [&](std::uint64_t id) { return LaunchedResponse{id, callers->handle, kChildPid}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        helper.answer = [&](const HelperRequestDecision& decision) -> std::optional<Response> {
            return c.launched(std::get<HelperLaunchOrder>(decision).request_id);
        };
        LaunchContext context;
        context.reserved_handles = reserved;
        auto result = launch(context);
        ASSERT_FALSE(result.has_value());
        // A launched reply arrived, so a child may exist. The session is discarded and the error
        // says so with code 13.
        EXPECT_EQ(result.error().native_code, 13U);
        EXPECT_TRUE(result.error().may_have_started);
        EXPECT_FALSE(slot.holds_session());
    }
    // Refusing the reserved handle must not release the caller's object.
    EXPECT_FALSE(callers->dropped);
    EXPECT_EQ(log.matching({"windows_elevation_session_discarded", "reason=invalid_handle"}).size(), 6U);
}

TEST_F(ElevationSessionTest, RejectionKeepsTheSessionOpen) {
    // A rejection answers the right request, so the session stays usable.
    helper.answer = [](const HelperRequestDecision& decision) -> std::optional<Response> {
        if (std::holds_alternative<HelperPing>(decision)) return PongResponse{};
        return RejectedResponse{std::get<HelperLaunchOrder>(decision).request_id, 0, RejectionReason::ItemChanged};
    };
    auto result = launch();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().native_code, 0U);
    EXPECT_EQ(result.error().reason, RejectionReason::ItemChanged);
    EXPECT_FALSE(result.error().may_have_started);
    EXPECT_TRUE(slot.holds_session());
    EXPECT_EQ(log.matching({"WARN", "status=rejected reason=ItemChanged native_code=0"}).size(), 1U);
}

TEST_F(ElevationSessionTest, LostAnswersDiscardTheSession) {
    struct Case {
        const char* name;
        std::function<std::optional<Response>(std::uint64_t id)> answer;
        std::uint32_t code;
    };
    // Each answer leaves the launch unconfirmed: a reply for request 7, a pong in place of a
    // launched reply, or silence.
    const Case cases[] = {
        {"another request id", [](std::uint64_t) { return Response(LaunchedResponse{7, 4, kChildPid}); }, 13},
        {"another type", [](std::uint64_t) { return Response(PongResponse{}); }, 13},
        // The read times out; the fake's time-out carries no system code.
        {"no answer", [](std::uint64_t) { return std::optional<Response>(); }, 109},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        helper.answer = [&](const HelperRequestDecision& decision) {
            return c.answer(std::get<HelperLaunchOrder>(decision).request_id);
        };
        auto result = launch();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().native_code, c.code);
        EXPECT_TRUE(result.error().may_have_started);
        // Each loss empties the slot, so the next case authorises anew.
        EXPECT_FALSE(slot.holds_session());
    }
    EXPECT_EQ(log.matching({"reason=launch_response_lost native_code=13 may_have_started=true"}).size(), 2U);
    EXPECT_EQ(log.matching({"reason=launch_response_lost native_code=109 may_have_started=true"}).size(), 1U);
}

TEST(ElevationIdentity, ArgumentLineAndSessionId) {
    const std::string token(64, 'c');
    // The argument line is the flag, port, token, parent pid and creation time joined by single
    // spaces.
    EXPECT_EQ(helper_argument_line(50123, token, 4321, 133500000000000000ULL),
              "--sorrelbay-elevation-helper-v1 50123 " + token + " 4321 133500000000000000");
    std::array<std::uint8_t, 32> bytes{};
    bytes[0] = 0xAB;
    bytes[31] = 0x01;
    // Tokens are lowercase hex with the first byte first, so 0xAB leads as "ab" and the last byte
    // fills characters 62 and 63.
    const std::string text = token_text(bytes);
    EXPECT_EQ(text.substr(0, 2), "ab");
    EXPECT_EQ(text.substr(62), "01");
    EXPECT_TRUE(is_token_text(text));
    // is_token_text needs exactly 64 lowercase hex characters, so upper case and 63 characters
    // both fail.
    EXPECT_FALSE(is_token_text(std::string(64, 'A')));
    EXPECT_FALSE(is_token_text(std::string(63, 'a')));
    // The session id is the first 12 hex characters of the token's BLAKE3 digest.
    EXPECT_EQ(elevation_session_id(token), util::blake3_hex(token).substr(0, 12));
}

}  // namespace
}  // namespace sorrelbay::test::elevation
