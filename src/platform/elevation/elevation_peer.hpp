#pragma once

// The peer check of a loopback connection: the other end must belong to the expected process.
// The system's IPv4 TCP table with owning process IDs is read through an injected query (the real
// one on windows, a scripted one in tests) and searched for that process's end of the connection.
// Everything here is pure so that both builds test it.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform::elevation {

inline constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host order
inline constexpr std::uint32_t kTcpTableSizeLimit = 4194304;
inline constexpr std::uint32_t kTcpTableRowSize = 24;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;

// One end of a connection as the socket reports it; address and port in host order.
struct PeerEndpoint {
    bool ipv4 = false;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// One row of the table, addresses and ports turned to host order.
struct TcpOwnerRow {
    std::uint32_t state = 0;
    std::uint32_t local_address = 0;
    std::uint16_t local_port = 0;
    std::uint32_t remote_address = 0;
    std::uint16_t remote_port = 0;
    std::uint32_t owner_pid = 0;
};

// The table call: `buffer` null asks for the size. `*size` holds the buffer's size on entry and
// the size the system reports on return. Returns the system's answer (0, 122 or another code).
using TcpTableQuery = std::function<std::uint32_t(std::uint8_t* buffer, std::uint32_t* size)>;

// The rows of a filled table: a 32-bit row count, then 24-byte rows. `buffer_size` is the size of
// the buffer the system filled, `reported_size` what it reported. A count that does not fit, or a
// report larger than the buffer, is invalid data.
Result<std::vector<TcpOwnerRow>, IoError> decode_tcp_owner_table(std::span<const std::uint8_t> table,
                                                                 std::uint64_t reported_size);

// The size query, then at most three filled calls while the table keeps growing (would-block
// after the third). Reported sizes outside 4 bytes to 4 MiB are invalid data.
Result<std::vector<TcpOwnerRow>, IoError> read_tcp_owner_table(const TcpTableQuery& query);

// The first row that is `pid`'s end of the connection between `local` and `remote`: owned by
// `pid`, both addresses `loopback`, its local port the connection's remote port and its remote port
// the connection's local port. A process ID of 0 never matches: it names no process that could
// have connected, and some systems report it for every row.
bool find_helper_connection_row(std::span<const TcpOwnerRow> rows, std::uint32_t pid, std::uint32_t loopback,
                                const PeerEndpoint& local, const PeerEndpoint& remote);

// Both ends must be IPv4 127.0.0.1 (else permission denied, before the table is read); then the
// table must hold `pid`'s end of this connection (else permission denied).
Result<void, IoError> check_loopback_peer(const PeerEndpoint& local, const PeerEndpoint& remote, std::uint32_t pid,
                                          const TcpTableQuery& query);

}  // namespace sorrelbay::platform::elevation
