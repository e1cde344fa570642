// The elevation session and the disk-cleanup channel on the real system: loopback sockets, the
// elevated start, a helper process that speaks the protocol, the named event. Wine reports no
// owner for TCP rows, so the tests fill the owners in by port (the peer check runs unchanged).

#include "platform/elevation/elevation_host_windows.hpp"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "base/utf.hpp"
#include "platform/command/child_process.hpp"
#include "platform/elevation/disk_cleanup_helper_channel.hpp"
#include "platform/elevation/elevation_identity.hpp"
#include "platform/elevation/elevation_session.hpp"
#include "platform/elevation/helper_requests.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "support/tcp_owner_attribution.hpp"

namespace sorrelbay::platform::elevation {
namespace {

namespace fs = std::filesystem;

// A program of the build tree as this process sees it (under Wine the tree lies on drive Z:).
fs::path build_program(std::string text) {
    if (!text.empty() && text[0] == '/') {
        for (char& c : text) c = c == '/' ? '\\' : c;
        text = "Z:" + text;
    }
    return fs::path(text);
}

std::uint16_t local_port_of(std::uint64_t socket) {
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The real host, but the helper it starts is the tests' scripted one, and the TCP rows get their
// owners from what the test knows: its own sockets, the helper, the launched process.
class TestElevationHost final : public WindowsElevationHost {
public:
    TestElevationHost()
        : WindowsElevationHost(test::attributed_tcp_table(
              query_system_tcp_owner_table,
              [this](std::uint16_t local, std::uint16_t remote) { return owner_of(local, remote); })) {}

    std::optional<std::uint32_t> decline_with;
    bool foreign_connection_first = false;
    std::vector<std::string> parameters;

    Result<std::unique_ptr<LoopbackListener>, ListenerError> bind_loopback_listener() override {
        auto listener = WindowsElevationHost::bind_loopback_listener();
        if (listener) listener_ports_.insert((*listener)->port());
        return listener;
    }
    Result<CurrentProcess, std::uint32_t> current_process() override {
        auto self = WindowsElevationHost::current_process();
        if (self) self->executable = build_program(SORRELBAY_TEST_ELEVATION_HELPER);
        return self;
    }
    Result<std::unique_ptr<ProcessHandle>, std::uint32_t> start_elevated(const fs::path& executable,
                                                                          std::string_view line) override {
        parameters.emplace_back(line);
        session_port_ = static_cast<std::uint16_t>(std::stoul(std::string(line.substr(line.find(' ') + 1))));
        if (decline_with) return Unexpected(*decline_with);
        if (foreign_connection_first) {
            // This test process connects before the helper does.
            auto foreign = connect_loopback(session_port_, {});
            if (foreign) {
                foreign_ports_.insert(local_port_of((*foreign)->native_value()));
                foreign_.push_back(std::move(*foreign));
            }
        }
        auto started = WindowsElevationHost::start_elevated(executable, line);
        if (started) helper_pid_ = (*started)->process_id().value_or(0);
        return started;
    }
    std::unique_ptr<ProcessHandle> adopt_launched_process(std::uint64_t handle, std::uint32_t pid) override {
        auto adopted = WindowsElevationHost::adopt_launched_process(handle, pid);
        if (adopted) worker_pid_ = pid;
        return adopted;
    }
    bool launched() const noexcept { return worker_pid_ != 0; }

private:
    std::optional<std::uint32_t> owner_of(std::uint16_t local, std::uint16_t remote) const {
        if (foreign_ports_.count(local) != 0) return static_cast<std::uint32_t>(GetCurrentProcessId());
        if (remote == session_port_) return helper_pid_;
        if (listener_ports_.count(remote) != 0) return worker_pid_;
        return std::nullopt;
    }

    std::set<std::uint16_t> listener_ports_;
    std::set<std::uint16_t> foreign_ports_;
    std::vector<std::unique_ptr<WindowsLoopbackConnection>> foreign_;
    std::uint16_t session_port_ = 0;
    std::uint32_t helper_pid_ = 0;
    std::uint32_t worker_pid_ = 0;
};

class ElevationWindowsTest : public ::testing::Test {
protected:
    TestElevationHost host;
    ElevationSessionSlot slot;
    DiskCleanupHelperRuntime runtime{host, [this](PrivilegedRequest request, const LaunchContext& context) {
                                         return launch_privileged_process(slot, host, std::move(request), context);
                                     }};
};

TEST_F(ElevationWindowsTest, EstimateAndExecutionThroughTheHelper) {
    test::ScopedEnv reply("SORRELBAY_TEST_HELPER_REPLY", "answer");
    test::LogCapture log("sorrelbay_platform=info");
    host.foreign_connection_first = true;

    auto estimate = estimate_previous_installations_elevated(runtime);
    ASSERT_TRUE(estimate.has_value()) << estimate.error().message;
    EXPECT_EQ(estimate->bytes, 777U);
    EXPECT_EQ(estimate->availability, DiskCleanupAvailability::Ready);
    EXPECT_EQ(log.matching({"windows_elevation_peer_rejected", "reason=process_identity"}).size(), 1U);
    EXPECT_EQ(log.matching({"windows_elevation_authorization_finished", "status=ready"}).size(), 1U);

    auto execution = execute_previous_installations_elevated(runtime, util::never_cancelled());
    ASSERT_TRUE(execution.has_value()) << execution.error().message;
    EXPECT_EQ(execution->status, DiskCleanupExecutionStatus::Completed);
    EXPECT_EQ(execution->released_bytes, 888U);
    EXPECT_EQ(host.parameters.size(), 1U);
    EXPECT_EQ(log.matching({"windows_elevation_session_reused"}).size(), 1U);
    EXPECT_EQ(log.matching({"windows_disk_cleanup_elevation_finished", "response_ok=true",
                            "rejected_connection_count=0"})
                  .size(),
              2U);
}

TEST_F(ElevationWindowsTest, CancellationReachesTheLaunchedProcessThroughTheEvent) {
    test::ScopedEnv reply("SORRELBAY_TEST_HELPER_REPLY", "wait-for-cancel");
    // Cancelled a moment after the launched process started (a cancellation before that would
    // end the wait for the helper instead).
    std::optional<std::chrono::steady_clock::time_point> launched_at;
    auto execution = execute_previous_installations_elevated(runtime, [this, &launched_at] {
        if (!host.launched()) return false;
        if (!launched_at) launched_at = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - *launched_at > std::chrono::milliseconds(300);
    });
    ASSERT_TRUE(execution.has_value()) << execution.error().message;
    EXPECT_EQ(execution->status, DiskCleanupExecutionStatus::Cancelled);
}

TEST_F(ElevationWindowsTest, DeclinedPromptIsUserCancelled) {
    host.decline_with = 1223;
    auto result = execute_previous_installations_elevated(runtime, util::never_cancelled());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, PlatformErrorCode::UserCancelled);
    EXPECT_FALSE(result.error().mutation_possible);
}

TEST(ElevationWindows, CancelEventNameIsTakenOnce) {
    WindowsElevationHost host;
    const std::string name = std::string(kCancelEventPrefix) + std::string(64, '1');
    auto first = host.create_cancel_event(name);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_FALSE(host.create_cancel_event(name).has_value());
    EXPECT_TRUE((*first)->set().has_value());
}

// Starts the product executable with `arguments` and returns its process handle.
HANDLE start_product(const std::vector<std::string>& arguments) {
    const std::wstring program = build_program(SORRELBAY_PRODUCT_EXECUTABLE).native();
    std::vector<std::u16string> wide;
    for (const auto& a : arguments) wide.push_back(util::utf8_to_utf16_lossy(a));
    std::wstring line = win::to_wstring(windows_command_line(win::to_u16(program), wide));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

std::unique_ptr<LoopbackConnection> accept_unless_hung(LoopbackListener& listener) {
    for (int i = 0; i < 6000; ++i) {  // 300 s: only a hang, the child starts far sooner
        auto accepted = listener.accept();
        if (accepted) return std::move(*accepted);
        Sleep(50);
    }
    return nullptr;
}

DWORD exit_code_after(HANDLE process) {
    WaitForSingleObject(process, 300'000);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

TEST(ElevationWindows, ProductHelperModesAnswerOnlyWhatTheyMayDo) {
    // Arguments that are not exactly the helper's: nothing is done.
    HANDLE bad = start_product({"--sorrelbay-elevation-helper-v1", "1", "x"});
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(exit_code_after(bad), 2U);

    // The product's privileged disk-cleanup process measures through the Disk Cleanup engine; the
    // test prefix has no previous installation, so the real answer is "not applicable".
    WindowsElevationHost host;
    auto listener = host.bind_loopback_listener();
    ASSERT_TRUE(listener.has_value());
    const std::string token = token_text(*host.random_bytes());
    auto event = host.create_cancel_event(std::string(kCancelEventPrefix) + token);
    ASSERT_TRUE(event.has_value());
    HANDLE worker = start_product(disk_cleanup_helper_argument_list(DiskCleanupHelperAction::Estimate,
                                                                    (*listener)->port(), token));
    ASSERT_NE(worker, nullptr);
    auto connection = accept_unless_hung(**listener);
    ASSERT_NE(connection, nullptr);
    auto payload = read_disk_cleanup_helper_response(std::move(connection), token);
    ASSERT_TRUE(payload.has_value()) << payload.error().message;
    ASSERT_TRUE(std::holds_alternative<HelperEstimate>(*payload));
    EXPECT_EQ(std::get<HelperEstimate>(*payload).availability, DiskCleanupAvailability::NotApplicable);
    EXPECT_EQ(exit_code_after(worker), 0U);

    // Without the requester's cancellation event the process was not asked for: it measures
    // nothing and answers the protocol's failure.
    const std::string stranger = token_text(*host.random_bytes());
    HANDLE unasked = start_product(disk_cleanup_helper_argument_list(DiskCleanupHelperAction::Execute,
                                                                     (*listener)->port(), stranger));
    ASSERT_NE(unasked, nullptr);
    connection = accept_unless_hung(**listener);
    ASSERT_NE(connection, nullptr);
    auto refused = read_disk_cleanup_helper_response(std::move(connection), stranger);
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    EXPECT_TRUE(std::holds_alternative<HelperError>(*refused));
    EXPECT_NE(exit_code_after(unasked), 0U);
}

}  // namespace
}  // namespace sorrelbay::platform::elevation
