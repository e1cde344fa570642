#include "platform/elevation/elevation_host_windows.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <climits>
#include <mutex>
#include <thread>

#include "base/utf.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform::elevation {

namespace {

// WSAEINTR becomes its own Interrupted kind, so callers can tell an interrupted blocking call from
// a real failure. Every other code goes through from_os_code.
IoError socket_error(int code) {
    if (code == WSAEINTR) return IoError::from_parts(IoErrorKind::Interrupted, code, system_message_for_code(code));
    return IoError::from_os_code(code);
}

IoError last_socket_error() { return socket_error(WSAGetLastError()); }

// WSAStartup runs once across all threads through call_once, and its result is kept in a static. A
// failed startup is therefore reported on every later call and never retried.
Result<void, IoError> ensure_winsock() {
    static std::once_flag once;
    static int startup_error = 0;
    std::call_once(once, [] {
        WSADATA data;
        startup_error = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startup_error != 0) return Unexpected(socket_error(startup_error));
    return {};
}

// WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of any process this one starts.
Result<SOCKET, IoError> new_tcp_socket() {
    if (auto ok = ensure_winsock(); !ok) return Unexpected(std::move(ok).error());
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return Unexpected(last_socket_error());
    return s;
}

// Port 0 asks bind to choose a free port. Both the address and the port are stored in network byte
// order.
sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

Result<PeerEndpoint, IoError> endpoint_of(SOCKET socket, bool peer) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    const int rc = peer ? getpeername(socket, address, &length) : getsockname(socket, address, &length);
    if (rc != 0) return Unexpected(last_socket_error());
    PeerEndpoint endpoint;
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        endpoint.ipv4 = true;
        endpoint.address = ntohl(v4->sin_addr.s_addr);
        endpoint.port = ntohs(v4->sin_port);
    }
    return endpoint;
}

Result<void, IoError> set_blocking(SOCKET socket, bool blocking) {
    // For FIONBIO, 0 selects blocking mode and 1 selects non-blocking mode.
    u_long mode = blocking ? 0 : 1;
    if (ioctlsocket(socket, FIONBIO, &mode) != 0) return Unexpected(last_socket_error());
    return {};
}

Result<void, IoError> set_timeout(SOCKET socket, int option, std::optional<Millis> timeout) {
    // 0 is "no time-out"; a time-out is at least one millisecond.
    DWORD value = 0;
    // A DWORD of 0 means no time-out to Winsock, so a requested 0 ms is raised to 1 ms to keep it
    // a real time-out. For example, 0 ms gives 1, 2500 ms stays 2500, and nullopt writes 0.
    if (timeout) value = static_cast<DWORD>(std::max<std::int64_t>(1, timeout->count()));
    if (setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
        return Unexpected(last_socket_error());
    }
    return {};
}

// recv and send take int lengths. A larger buffer is offered as INT_MAX bytes, and the call
// returns how many bytes it actually moved.
int clamp_length(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

class WindowsLoopbackListener final : public LoopbackListener {
public:
    WindowsLoopbackListener(SOCKET socket, std::uint16_t port, TcpTableQuery query) noexcept
        : socket_(socket), port_(port), query_(std::move(query)) {}

    std::uint16_t port() const noexcept override { return port_; }
    std::uint64_t native_value() const noexcept override { return static_cast<std::uint64_t>(socket_.get()); }

    Result<std::unique_ptr<LoopbackConnection>, IoError> accept() override {
        // The listener socket is non-blocking, so with no pending connection this fails at once
        // with the Winsock error rather than waiting.
        SOCKET accepted = ::accept(socket_.get(), nullptr, nullptr);
        if (accepted == INVALID_SOCKET) return Unexpected(last_socket_error());
        // The accepted socket is not created with WSA_FLAG_NO_HANDLE_INHERIT, so inheritance is
        // cleared here to keep it out of started processes.
        SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
        return std::unique_ptr<LoopbackConnection>(std::make_unique<WindowsLoopbackConnection>(accepted, query_));
    }

private:
    UniqueSocket socket_;
    std::uint16_t port_;
    TcpTableQuery query_;
};

class WindowsProcessHandle final : public ProcessHandle {
public:
    explicit WindowsProcessHandle(HANDLE handle) noexcept : handle_(reinterpret_cast<std::intptr_t>(handle)) {}

    ProcessWait wait(Millis timeout) override {
        // The clamp keeps the value between 0 and INFINITE - 1. A negative duration becomes a
        // plain poll, and a huge one never turns into an endless wait: -5 ms gives 0, and 10^12 ms
        // gives 0xFFFFFFFE.
        const auto ms = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1));
        switch (WaitForSingleObject(raw(), ms)) {
            case WAIT_TIMEOUT: return ProcessWait::Running;
            case WAIT_OBJECT_0: return ProcessWait::Ended;
            // WAIT_FAILED and any other result count as Failed.
            default: return ProcessWait::Failed;
        }
    }
    std::optional<std::uint32_t> process_id() override {
        const DWORD pid = GetProcessId(raw());
        // GetProcessId returns 0 on failure, so 0 is never handed out as an ID.
        if (pid == 0) return std::nullopt;
        return pid;
    }
    std::optional<std::uint32_t> exit_code() override {
        DWORD code = 0;
        // This succeeds while the process still runs and then yields STILL_ACTIVE (259), not none.
        if (!GetExitCodeProcess(raw(), &code)) return std::nullopt;
        return code;
    }
    std::uint64_t native_value() const noexcept override { return static_cast<std::uint64_t>(handle_.get()); }

private:
    // NativeHandle stores the handle as an intptr_t, so it is cast back for each API call.
    HANDLE raw() const noexcept { return reinterpret_cast<HANDLE>(handle_.get()); }
    NativeHandle handle_;
};

class WindowsCancelEvent final : public CancelEvent {
public:
    explicit WindowsCancelEvent(HANDLE handle) noexcept : handle_(reinterpret_cast<std::intptr_t>(handle)) {}
    Result<void, IoError> set() override {
        if (!SetEvent(reinterpret_cast<HANDLE>(handle_.get()))) return Unexpected(IoError::last_os_error());
        return {};
    }
    std::uint64_t native_value() const noexcept override { return static_cast<std::uint64_t>(handle_.get()); }

private:
    NativeHandle handle_;
};

// "D:P(A;;GA;;;<user>)(A;;GA;;;BA)": the current user and the administrators, nobody else.
Result<std::wstring, IoError> restricted_event_sddl() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Unexpected(IoError::last_os_error());
    // Owning the token here closes it on every early return below.
    NativeHandle token_owner(reinterpret_cast<std::intptr_t>(token));
    DWORD size = 0;
    // This first call passes no buffer and only asks for the required size. It fails by design, so
    // only `size` is checked, and 0 means the query itself failed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return Unexpected(IoError::last_os_error());
    // Rounding up to 8-byte elements gives TOKEN_USER a suitably aligned buffer. For example, a
    // size of 44 gives 6 elements, which is 48 bytes.
    std::vector<std::uint64_t> buffer((size + 7) / 8);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return Unexpected(IoError::last_os_error());
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR sid_text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) return Unexpected(IoError::last_os_error());
    // GA grants generic all to the user's SID and to BA, the builtin administrators. "P" stops the
    // descriptor from taking inherited entries.
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid_text) + L")(A;;GA;;;BA)";
    // The string from ConvertSidToStringSidW is allocated with LocalAlloc, so it is freed once it
    // has been copied into `sddl`.
    LocalFree(sid_text);
    return sddl;
}

// COM for the shell's elevated start, undone only when this call set it up.
class ShellComScope {
public:
    // SUCCEEDED also covers S_FALSE, the case where COM is already set up on this thread, and that
    // case still needs a matching CoUninitialize. If the thread already uses another apartment
    // mode, the call fails and COM is left alone.
    ShellComScope() noexcept : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                                                    COINIT_DISABLE_OLE1DDE))) {}
    ~ShellComScope() {
        if (initialised_) CoUninitialize();
    }
    ShellComScope(const ShellComScope&) = delete;
    ShellComScope& operator=(const ShellComScope&) = delete;

private:
    bool initialised_;
};

}  // namespace

std::uint32_t query_system_tcp_owner_table(std::uint8_t* buffer, std::uint32_t* size) {
    // The caller's capacity goes in, and the length the system reports comes back out. On
    // ERROR_INSUFFICIENT_BUFFER, `*size` holds the size needed for a retry. The return value is
    // the Win32 code, NO_ERROR on success.
    DWORD length = *size;
    const DWORD rc = GetExtendedTcpTable(buffer, &length, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    *size = length;
    return rc;
}

WindowsLoopbackConnection::WindowsLoopbackConnection(SOCKET socket, TcpTableQuery query) noexcept
    : socket_(socket), query_(std::move(query)) {}

Result<std::size_t, IoError> WindowsLoopbackConnection::receive(char* buffer, std::size_t size) {
    // A return of 0 means the peer has ended its sending direction. A time-out set through
    // SO_RCVTIMEO surfaces as an error.
    const int n = recv(socket_.get(), buffer, clamp_length(size), 0);
    if (n == SOCKET_ERROR) return Unexpected(last_socket_error());
    return static_cast<std::size_t>(n);
}

Result<std::size_t, IoError> WindowsLoopbackConnection::send(const char* bytes, std::size_t size) {
    const int n = ::send(socket_.get(), bytes, clamp_length(size), 0);
    if (n == SOCKET_ERROR) return Unexpected(last_socket_error());
    return static_cast<std::size_t>(n);
}

// Both endpoints are resolved before the table check. Without a query, the connection is refused
// with PermissionDenied rather than accepted unchecked.
Result<void, IoError> WindowsLoopbackConnection::verify_peer(std::uint32_t pid) {
    auto local = endpoint_of(socket_.get(), false);
    if (!local) return Unexpected(std::move(local).error());
    auto remote = endpoint_of(socket_.get(), true);
    if (!remote) return Unexpected(std::move(remote).error());
    if (!query_) return Unexpected(IoError::from_kind(IoErrorKind::PermissionDenied, "no TCP table to check against"));
    return check_loopback_peer(*local, *remote, pid, query_);
}

Result<void, IoError> WindowsLoopbackConnection::make_blocking(std::optional<Millis> read_timeout,
                                                               std::optional<Millis> write_timeout) {
    // The steps run in order: blocking mode, then the read time-out, then the write time-out. A
    // failure stops at that step and leaves the earlier settings in place.
    if (auto ok = set_blocking(socket_.get(), true); !ok) return ok;
    if (auto ok = set_timeout(socket_.get(), SO_RCVTIMEO, read_timeout); !ok) return ok;
    return set_timeout(socket_.get(), SO_SNDTIMEO, write_timeout);
}

Result<void, IoError> WindowsLoopbackConnection::set_read_timeout(Millis timeout) {
    return set_timeout(socket_.get(), SO_RCVTIMEO, timeout);
}

std::uint64_t WindowsLoopbackConnection::native_value() const noexcept { return static_cast<std::uint64_t>(socket_.get()); }

Result<void, IoError> WindowsLoopbackConnection::finish_sending() {
    // Only the sending direction is closed, so this side can still read the peer's reply.
    if (shutdown(socket_.get(), SD_SEND) != 0) return Unexpected(last_socket_error());
    return {};
}

Result<std::unique_ptr<WindowsLoopbackConnection>, IoError> connect_loopback(std::uint16_t port, TcpTableQuery query) {
    auto created = new_tcp_socket();
    if (!created) return Unexpected(std::move(created).error());
    // If connect fails, UniqueSocket closes the socket. release() hands it to the connection only
    // on success, and it is still in the blocking mode it was created with.
    UniqueSocket socket(*created);
    const sockaddr_in address = loopback_address(port);
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Unexpected(last_socket_error());
    }
    return std::make_unique<WindowsLoopbackConnection>(socket.release(), std::move(query));
}

// The returned object takes ownership and closes `handle` when dropped, so the caller must not
// close it as well.
std::unique_ptr<ProcessHandle> own_process_handle(void* handle) {
    return std::make_unique<WindowsProcessHandle>(static_cast<HANDLE>(handle));
}

Result<std::filesystem::path, std::uint32_t> own_executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        // GetModuleFileNameW returns the full buffer size when it truncates, so only n < size
        // means the path is complete.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return Unexpected(static_cast<std::uint32_t>(GetLastError()));
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path);
        }
        // The buffer doubles from MAX_PATH: 260, 520, 1040, up to 33280. If even 33280 is too
        // small, the call ends with ERROR_INSUFFICIENT_BUFFER.
        if (path.size() >= 32768) return Unexpected(static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
        path.resize(path.size() * 2);
    }
}

Result<std::uint64_t, std::uint32_t> process_creation_time(void* process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(static_cast<HANDLE>(process), &created, &exited, &kernel, &user)) {
        return Unexpected(static_cast<std::uint32_t>(GetLastError()));
    }
    // The two 32-bit halves of the FILETIME join into the 100-nanosecond count.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

WindowsElevationHost::WindowsElevationHost(TcpTableQuery query) : query_(std::move(query)) {}

// Socket creation, the exclusive option, bind and listen all report the Bind step. Non-blocking
// mode reports Configure, and reading the chosen port back reports Resolve. On any failure,
// UniqueSocket closes the socket.
Result<std::unique_ptr<LoopbackListener>, ListenerError> WindowsElevationHost::bind_loopback_listener() {
    auto created = new_tcp_socket();
    if (!created) return Unexpected(ListenerError{ListenerStep::Bind, std::move(created).error()});
    UniqueSocket socket(*created);
    // No other socket may bind this port while we listen, not even one of the same user.
    BOOL exclusive = TRUE;
    const sockaddr_in address = loopback_address(0);
    if (setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
        bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket.get(), SOMAXCONN) != 0) {
        return Unexpected(ListenerError{ListenerStep::Bind, last_socket_error()});
    }
    if (auto ok = set_blocking(socket.get(), false); !ok) {
        return Unexpected(ListenerError{ListenerStep::Configure, std::move(ok).error()});
    }
    auto local = endpoint_of(socket.get(), false);
    if (!local) return Unexpected(ListenerError{ListenerStep::Resolve, std::move(local).error()});
    return std::unique_ptr<LoopbackListener>(
        std::make_unique<WindowsLoopbackListener>(socket.release(), local->port, query_));
}

Result<std::array<std::uint8_t, 32>, IoError> WindowsElevationHost::random_bytes() {
    std::array<std::uint8_t, 32> bytes{};
    // A null algorithm handle together with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's
    // default generator. A failure carries no OS code.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return Unexpected(IoError::from_kind(IoErrorKind::Other, "the system random source failed"));
    }
    return bytes;
}

Result<CurrentProcess, std::uint32_t> WindowsElevationHost::current_process() {
    auto executable = own_executable_path();
    if (!executable) return Unexpected(executable.error());
    // GetCurrentProcess returns a pseudo-handle, which needs no closing.
    auto created = process_creation_time(GetCurrentProcess());
    if (!created) return Unexpected(created.error());
    return CurrentProcess{std::move(*executable), static_cast<std::uint32_t>(GetCurrentProcessId()), *created};
}

std::uint32_t WindowsElevationHost::current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

Result<std::unique_ptr<ProcessHandle>, std::uint32_t> WindowsElevationHost::start_elevated(
    const std::filesystem::path& executable, std::string_view parameters) {
    const std::wstring file = executable.native();
    // The UTF-8 parameters are converted lossily, so invalid bytes are replaced rather than
    // refused.
    const std::wstring arguments = win::to_wstring(util::utf8_to_utf16_lossy(parameters));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOCLOSEPROCESS asks the shell to return the started process's handle in hProcess.
    // The window is hidden.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_HIDE;
    // COM stays initialised for the whole ShellExecuteExW call and is undone when the function
    // returns.
    ShellComScope com;
    // A declined elevation prompt lands here as 1223.
    if (!ShellExecuteExW(&info)) return Unexpected(static_cast<std::uint32_t>(GetLastError()));
    if (info.hProcess == nullptr) return Unexpected(kCodeInvalidData);
    return own_process_handle(info.hProcess);
}

std::unique_ptr<ProcessHandle> WindowsElevationHost::adopt_launched_process(std::uint64_t handle_value,
                                                                           std::uint32_t process_id) {
    // The value is treated as a handle in this process's table. An invalid value makes
    // GetProcessId return 0.
    auto* handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle_value));
    const DWORD reported = GetProcessId(handle);
    // Ownership is taken only when the reported ID matches. On a mismatch or 0 the function
    // returns null, and the value is neither closed nor used. For example, value 0x1A4 naming
    // process 4312 with process_id 4312 is adopted.
    if (reported == 0 || reported != process_id) return nullptr;
    return own_process_handle(handle);
}

Result<std::unique_ptr<CancelEvent>, IoError> WindowsElevationHost::create_cancel_event(std::string_view name) {
    auto sddl = restricted_event_sddl();
    if (!sddl) return Unexpected(std::move(sddl).error());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return Unexpected(IoError::last_os_error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const std::wstring wide_name = win::to_wstring(util::utf8_to_utf16_lossy(name));
    // TRUE makes the event manual-reset, and FALSE creates it unsignalled.
    HANDLE event = CreateEventW(&attributes, TRUE, FALSE, wide_name.c_str());
    // The last error is read before LocalFree can overwrite it, because ERROR_ALREADY_EXISTS is
    // reported even though a handle is returned.
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (event == nullptr) return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(error)));
    // The handle is wrapped first so that the refusal below still closes the handle to the
    // existing event.
    auto owned = std::make_unique<WindowsCancelEvent>(event);
    // Someone who made the event first could watch or forge its signal.
    if (error == ERROR_ALREADY_EXISTS) return Unexpected(IoError::from_os_code(ERROR_ALREADY_EXISTS));
    return std::unique_ptr<CancelEvent>(std::move(owned));
}

// The steady clock keeps elapsed_ms free of wall-clock changes.
std::chrono::steady_clock::time_point WindowsElevationHost::now() { return std::chrono::steady_clock::now(); }

void WindowsElevationHost::sleep(Millis duration) { std::this_thread::sleep_for(duration); }

}  // namespace sorrelbay::platform::elevation
