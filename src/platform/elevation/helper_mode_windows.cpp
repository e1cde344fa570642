#include "platform/elevation/elevation_host_windows.hpp"

#include <windows.h>

#include "base/utf.hpp"
#include "platform/command/child_process.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/elevation/elevation_identity.hpp"
#include "platform/elevation/helper_mode.hpp"
#include "platform/elevation/helper_requests.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform::elevation {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitBadArguments = 2;
constexpr int kExitNoRequester = 3;
constexpr int kExitBootstrapFailed = 4;
constexpr int kExitConnectionLost = 5;
constexpr int kExitProtocolViolation = 6;
constexpr int kExitReplyNotSent = 7;

constexpr Millis kHelperSendTimeout{30'000};
// How long the disk-cleanup process holds its end open for the requesting side to check it.
constexpr Millis kReplyHoldTimeout{30'000};

// The access the requesting side gets to the process we start for it: enough to wait for it and
// read its ID and exit code, nothing that could steer an elevated process.
constexpr DWORD kLaunchedProcessAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

HANDLE raw(const NativeHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

struct StartedProcess {
    std::uint64_t handle_in_requester = 0;
    std::uint32_t process_id = 0;
};

// Starts the disk-cleanup process suspended, places a limited handle to it in the requester, and
// only then lets it run; a failure on the way ends it before it has done anything.
Result<StartedProcess, std::uint32_t> start_disk_cleanup_process(const HelperLaunchOrder& order, HANDLE requester) {
    auto executable = own_executable_path();
    if (!executable) return Unexpected(executable.error());
    std::vector<std::u16string> arguments;
    for (const auto& item : disk_cleanup_helper_argument_list(order.action, order.port, order.token)) {
        arguments.push_back(util::utf8_to_utf16_lossy(item));
    }
    const std::wstring program = executable->native();
    std::wstring command_line = win::to_wstring(windows_command_line(win::to_u16(program), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
        return Unexpected(static_cast<std::uint32_t>(GetLastError()));
    }
    NativeHandle process(reinterpret_cast<std::intptr_t>(info.hProcess));
    NativeHandle thread(reinterpret_cast<std::intptr_t>(info.hThread));
    HANDLE placed = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), raw(process), requester, &placed, kLaunchedProcessAccess, FALSE, 0)) {
        const auto code = static_cast<std::uint32_t>(GetLastError());
        TerminateProcess(raw(process), 1);
        return Unexpected(code);
    }
    if (ResumeThread(raw(thread)) == static_cast<DWORD>(-1)) {
        const auto code = static_cast<std::uint32_t>(GetLastError());
        TerminateProcess(raw(process), 1);
        DuplicateHandle(requester, placed, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
        return Unexpected(code);
    }
    return StartedProcess{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(placed)), info.dwProcessId};
}

Response answer_launch(const HelperLaunchOrder& order, HANDLE requester) {
    auto started = start_disk_cleanup_process(order, requester);
    if (!started) return RejectedResponse{order.request_id, started.error(), RejectionReason::Native};
    return LaunchedResponse{order.request_id, started->handle_in_requester, started->process_id};
}

bool send_response(WindowsLoopbackConnection& connection, const Response& response) {
    return send_all(connection, elevation_response_line(response)).has_value();
}

// Waits for the requesting side to close its end, so that our end stays ours while it checks it.
void hold_until_peer_closes(WindowsLoopbackConnection& connection) {
    if (!connection.make_blocking(kReplyHoldTimeout, kReplyHoldTimeout)) return;
    char scratch[64];
    while (true) {
        auto received = connection.receive(scratch, sizeof scratch);
        if (!received || *received == 0) return;
    }
}

}  // namespace

int run_elevation_helper(const std::vector<std::string>& args, const HelperModeServices& services) {
    const auto parsed = parse_elevation_helper_arguments(args);
    if (!parsed) return kExitBadArguments;

    auto connection = connect_loopback(parsed->port, services.table_query);
    if (!connection) return kExitNoRequester;
    // The listening end must belong to the process that started us; only then does our token go out.
    if (!(*connection)->verify_peer(parsed->requester_pid)) return kExitNoRequester;
    if (!(*connection)->make_blocking(std::nullopt, kHelperSendTimeout)) return kExitConnectionLost;

    HANDLE opened = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parsed->requester_pid);
    if (opened == nullptr) {
        send_response(**connection, BootstrapFailedResponse{static_cast<std::uint32_t>(GetLastError())});
        return kExitBootstrapFailed;
    }
    NativeHandle requester(reinterpret_cast<std::intptr_t>(opened));
    auto created = process_creation_time(raw(requester));
    if (!created || *created != parsed->requester_creation_time) {
        // The process ID names another process than the one that started us.
        send_response(**connection, BootstrapFailedResponse{kRejectInvalidParameter});
        return kExitBootstrapFailed;
    }
    if (!send_response(**connection, HelloResponse{std::string(kElevationProtocolWord), parsed->token})) {
        return kExitConnectionLost;
    }

    ElevationLineReader reader(**connection);
    while (true) {
        auto line = reader.read_line();
        if (!line) return line.error().kind() == IoErrorKind::UnexpectedEof ? kExitDone : kExitConnectionLost;
        auto decision = judge_helper_request_line(*line, parsed->requester_pid);
        if (!decision) return kExitProtocolViolation;
        Response response = PongResponse{};
        if (const auto* refusal = std::get_if<HelperRefusal>(&*decision)) {
            response = RejectedResponse{refusal->request_id, refusal->code, RejectionReason::Native};
        } else if (const auto* order = std::get_if<HelperLaunchOrder>(&*decision)) {
            response = answer_launch(*order, raw(requester));
        }
        if (!send_response(**connection, response)) return kExitConnectionLost;
    }
}

int run_disk_cleanup_helper_process(const std::vector<std::string>& args, const PreviousInstallationsAction& action) {
    const auto parsed = parse_disk_cleanup_helper_arguments(args);
    if (!parsed) return kExitBadArguments;

    const std::wstring event_name =
        win::to_wstring(util::utf8_to_utf16_lossy(std::string(kCancelEventPrefix) + parsed->token));
    HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, event_name.c_str());
    NativeHandle event(opened != nullptr ? reinterpret_cast<std::intptr_t>(opened) : NativeHandleTraits::invalid());
    HelperPayload payload = HelperError{HelperErrorCode::OperationFailed};
    // Without the requester's event this run was not asked for by it: nothing is measured or removed.
    if (event.valid()) {
        const HANDLE watched = raw(event);
        payload = action(parsed->action, [watched] { return WaitForSingleObject(watched, 0) == WAIT_OBJECT_0; });
    }

    auto connection = connect_loopback(parsed->port, {});
    if (!connection) return kExitReplyNotSent;
    if (!send_all(**connection, disk_cleanup_helper_reply_document(parsed->token, payload)) ||
        !(*connection)->finish_sending()) {
        return kExitReplyNotSent;
    }
    hold_until_peer_closes(**connection);
    return std::holds_alternative<HelperError>(payload) ? kExitBootstrapFailed : kExitDone;
}

int run_helper_mode(const std::vector<std::string>& args) {
    if (args.size() >= 2 && args[1] == kDiskCleanupHelperFlag) {
        return run_disk_cleanup_helper_process(args, run_previous_installations_action);
    }
    return run_elevation_helper(args, HelperModeServices{query_system_tcp_owner_table, run_previous_installations_action});
}

}  // namespace sorrelbay::platform::elevation
