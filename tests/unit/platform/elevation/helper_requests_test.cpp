/*
 * Tests how the elevated helper judges each request line from the requester. A ping and a
 * disk-cleanup launch for the requester's own process become decisions, other capabilities and bad
 * fields become refusals tied to the request id, and lines that cannot be read give no decision at
 * all. It also checks the strict parsing of the helper's command-line arguments, and that the
 * disk-cleanup worker's argument list reads back through its parser. kRequester is also the pid
 * the helper is told about, so a request naming any other parent pid is refused.
 */
#include "platform/elevation/helper_requests.hpp"

#include <gtest/gtest.h>

#include "platform/elevation/elevation_protocol.hpp"
#include "platform/elevation/helper_mode.hpp"

namespace sorrelbay::platform::elevation {
namespace {

// 64 lower-case characters, a token shape the judge accepts; the refusal cases change one trait at
// a time from it, such as a trailing space or upper case.
const std::string kRequestToken(64, 'e');
constexpr std::uint32_t kRequester = 4321;

// Wraps a request in a launch envelope with a request id (7 unless given) and renders it as one
// protocol line; the refusal loop passes 9 to show the id is carried into the refusal.
std::string launch_line(const PrivilegedRequest& request, std::uint64_t id = 7) {
    return *elevation_request_line(LaunchRequest{request, id});
}

TEST(HelperRequests, OnlyTheRequestersDiskCleanupIsCarriedOut) {
    auto ping = judge_helper_request_line(*elevation_request_line(PingRequest{}), kRequester);
    ASSERT_TRUE(ping.has_value());
    EXPECT_TRUE(std::holds_alternative<HelperPing>(*ping));

    // The request's port and token reach the launch order unchanged, and execute=true becomes the
    // Execute action.
    auto order = judge_helper_request_line(launch_line(DiskCleanupRequest{true, 50123, kRequestToken, kRequester}), kRequester);
    ASSERT_TRUE(order.has_value());
    const auto& launch = std::get<HelperLaunchOrder>(*order);
    EXPECT_EQ(launch.request_id, 7U);
    EXPECT_EQ(launch.action, DiskCleanupHelperAction::Execute);
    EXPECT_EQ(launch.port, 50123U);
    EXPECT_EQ(launch.token, kRequestToken);

    struct Refused {
        const char* name;
        PrivilegedRequest request;
        std::uint32_t code;
    };
    // Field checks (another parent pid, port 0, a bad token shape) give kRejectInvalidParameter,
    // while capabilities the helper does not carry out give kRejectNotSupported; both still yield
    // a decision, unlike unreadable lines.
    const Refused refused[] = {
        {"another parent", DiskCleanupRequest{false, 50123, kRequestToken, kRequester + 1}, kRejectInvalidParameter},
        {"port 0", DiskCleanupRequest{false, 0, kRequestToken, kRequester}, kRejectInvalidParameter},
        {"token with a space", DiskCleanupRequest{false, 1, kRequestToken.substr(1) + " ", kRequester}, kRejectInvalidParameter},
        {"upper-case token", DiskCleanupRequest{false, 1, std::string(64, 'E'), kRequester}, kRejectInvalidParameter},
        {"maintenance", MaintenanceRequest{1, kRequestToken}, kRejectNotSupported},
        {"settings", SettingsRequest{"a", "b", "c"}, kRejectNotSupported},
        {"uninstall", UninstallRequest{MsiUninstall{"{X}"}}, kRejectNotSupported},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto decision = judge_helper_request_line(launch_line(c.request, 9), kRequester);
        ASSERT_TRUE(decision.has_value());
        const auto& refusal = std::get<HelperRefusal>(*decision);
        EXPECT_EQ(refusal.request_id, 9U);
        EXPECT_EQ(refusal.code, c.code);
    }
}

TEST(HelperRequests, UnreadableLinesEndTheConnection) {
    // Each line breaks the schema in a different way: an unknown capability, an extra member, a
    // port above 65535 with members missing, a negative id, an unknown type, a top-level array,
    // and text that is not JSON.
    const std::string_view lines[] = {
        "{\"type\":\"launch\",\"request_id\":1,\"request\":{\"capability\":\"shell\",\"command\":\"x\"}}\n",
        "{\"type\":\"launch\",\"request_id\":1,\"request\":{\"capability\":\"diskCleanup\",\"execute\":false,"
        "\"port\":1,\"token\":\"t\",\"parent_pid\":4321,\"program\":\"cmd\"}}\n",
        "{\"type\":\"launch\",\"request_id\":1,\"request\":{\"capability\":\"diskCleanup\",\"execute\":false,"
        "\"port\":70000,\"token\":\"t\"}}\n",
        "{\"type\":\"launch\",\"request_id\":-1,\"request\":{}}\n",
        "{\"type\":\"run\"}\n",
        "[\"launch\"]\n",
        "not json\n",
    };
    for (const auto line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(judge_helper_request_line(line, kRequester).has_value());
    }
}

TEST(HelperRequests, ArgumentLines) {
    const std::string exe = "sorrelbay.exe";
    // Arguments come in a fixed order after the flag: port, token, requester pid and requester
    // creation time, all required.
    auto helper = parse_elevation_helper_arguments(
        {exe, "--sorrelbay-elevation-helper-v1", "50123", kRequestToken, "4321", "133500000000000000"});
    ASSERT_TRUE(helper.has_value());
    EXPECT_EQ(helper->port, 50123U);
    EXPECT_EQ(helper->token, kRequestToken);
    EXPECT_EQ(helper->requester_pid, 4321U);
    EXPECT_EQ(helper->requester_creation_time, 133500000000000000ULL);

    // These are rejected: a wrong count, port 0 or 65536, a leading zero or sign, a short token,
    // pid 0 or one past 32 bits, a creation time past 64 bits, and an unknown flag. The port
    // argument is streamed on failure to tell the cases apart.
    const std::vector<std::vector<std::string>> bad = {
        {exe, "--sorrelbay-elevation-helper-v1", "50123", kRequestToken, "4321"},
        {exe, "--sorrelbay-elevation-helper-v1", "50123", kRequestToken, "4321", "1", "extra"},
        {exe, "--sorrelbay-elevation-helper-v1", "0", kRequestToken, "4321", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "65536", kRequestToken, "4321", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "050123", kRequestToken, "4321", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "+5", kRequestToken, "4321", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "50123", "abc", "4321", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "50123", kRequestToken, "0", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "50123", kRequestToken, "4294967296", "1"},
        {exe, "--sorrelbay-elevation-helper-v1", "50123", kRequestToken, "4321", "18446744073709551616"},
        {exe, "--other", "50123", kRequestToken, "4321", "1"},
    };
    for (const auto& args : bad) EXPECT_FALSE(parse_elevation_helper_arguments(args).has_value()) << args[2];

    std::vector<std::string> worker = {exe};
    // The worker's argument list is put after the executable name and read back by its parser, so
    // builder and parser must stay in step.
    for (auto& item : disk_cleanup_helper_argument_list(DiskCleanupHelperAction::Execute, 61000, kRequestToken)) {
        worker.push_back(item);
    }
    auto parsed = parse_disk_cleanup_helper_arguments(worker);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->action, DiskCleanupHelperAction::Execute);
    EXPECT_EQ(parsed->port, 61000U);
    EXPECT_EQ(parsed->token, kRequestToken);
    // An unknown action word and a malformed token are both rejected.
    EXPECT_FALSE(parse_disk_cleanup_helper_arguments({exe, std::string(kDiskCleanupHelperFlag), "purge", "1", kRequestToken}));
    EXPECT_FALSE(parse_disk_cleanup_helper_arguments({exe, std::string(kDiskCleanupHelperFlag), "estimate", "1", "t"}));

    // Only the first argument after the executable is checked for a helper flag; the same flag
    // later on is not helper mode.
    EXPECT_TRUE(is_helper_mode_request({exe, "--sorrelbay-elevation-helper-v1"}));
    EXPECT_TRUE(is_helper_mode_request({exe, std::string(kDiskCleanupHelperFlag)}));
    EXPECT_FALSE(is_helper_mode_request({exe, "clean", "--sorrelbay-elevation-helper-v1"}));
    EXPECT_FALSE(is_helper_mode_request({exe}));
}

#if !defined(_WIN32)
// Without Windows, helper mode returns 3 even for well-formed arguments.
TEST(HelperRequests, LinuxHasNoHelper) {
    EXPECT_EQ(run_helper_mode({"sorrelbay", "--sorrelbay-elevation-helper-v1", "1", kRequestToken, "1", "1"}), 3);
}
#endif

}  // namespace
}  // namespace sorrelbay::platform::elevation
