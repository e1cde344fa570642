#pragma once

// The real system behind the elevation seam on windows: Winsock loopback sockets, process handles,
// the "runas" start, the named cancellation event, the system random source. Tests derive from it
// to replace single steps (the elevated start, the TCP table) and keep the rest real.

#include <winsock2.h>

#include <memory>

#include "platform/elevation/elevation_host.hpp"
#include "platform/elevation/elevation_peer.hpp"
#include "platform/unique_handle.hpp"

namespace sorrelbay::platform::elevation {

// GetExtendedTcpTable for IPv4 with owning process IDs, every state, unsorted.
std::uint32_t query_system_tcp_owner_table(std::uint8_t* buffer, std::uint32_t* size);

// A Winsock socket.
struct SocketTraits {
    using value_type = SOCKET;
    static SOCKET invalid() noexcept { return INVALID_SOCKET; }
    static bool is_valid(SOCKET socket) noexcept { return socket != INVALID_SOCKET; }
    static void close(SOCKET socket) noexcept { closesocket(socket); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

// A connected loopback socket; closed when dropped.
class WindowsLoopbackConnection final : public LoopbackConnection {
public:
    WindowsLoopbackConnection(SOCKET socket, TcpTableQuery query) noexcept;
    WindowsLoopbackConnection(const WindowsLoopbackConnection&) = delete;
    WindowsLoopbackConnection& operator=(const WindowsLoopbackConnection&) = delete;

    Result<std::size_t, IoError> receive(char* buffer, std::size_t size) override;
    Result<std::size_t, IoError> send(const char* bytes, std::size_t size) override;
    Result<void, IoError> verify_peer(std::uint32_t pid) override;
    Result<void, IoError> make_blocking(std::optional<Millis> read_timeout,
                                        std::optional<Millis> write_timeout) override;
    Result<void, IoError> set_read_timeout(Millis timeout) override;
    std::uint64_t native_value() const noexcept override;

    // Ends the sending direction; the peer then reads the end of the stream.
    Result<void, IoError> finish_sending();

private:
    UniqueSocket socket_;
    TcpTableQuery query_;
};

// Connects to 127.0.0.1 at `port` in blocking mode.
Result<std::unique_ptr<WindowsLoopbackConnection>, IoError> connect_loopback(std::uint16_t port, TcpTableQuery query);

class WindowsElevationHost : public ElevationHost {
public:
    explicit WindowsElevationHost(TcpTableQuery query = query_system_tcp_owner_table);

    Result<std::unique_ptr<LoopbackListener>, ListenerError> bind_loopback_listener() override;
    Result<std::array<std::uint8_t, 32>, IoError> random_bytes() override;
    Result<CurrentProcess, std::uint32_t> current_process() override;
    std::uint32_t current_process_id() override;
    Result<std::unique_ptr<ProcessHandle>, std::uint32_t> start_elevated(const std::filesystem::path& executable,
                                                                          std::string_view parameters) override;
    std::unique_ptr<ProcessHandle> adopt_launched_process(std::uint64_t handle_value,
                                                          std::uint32_t process_id) override;
    Result<std::unique_ptr<CancelEvent>, IoError> create_cancel_event(std::string_view name) override;
    std::chrono::steady_clock::time_point now() override;
    void sleep(Millis duration) override;

protected:
    TcpTableQuery query_;
};

// An owned process handle of this process's table (a started or adopted process).
std::unique_ptr<ProcessHandle> own_process_handle(void* handle);

// The program's own executable.
Result<std::filesystem::path, std::uint32_t> own_executable_path();

// The creation time of a process (100-nanosecond intervals since 1601); the error code on failure.
Result<std::uint64_t, std::uint32_t> process_creation_time(void* process);

}  // namespace sorrelbay::platform::elevation
