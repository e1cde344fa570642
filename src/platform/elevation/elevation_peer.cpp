/*
 * Decodes the system's IPv4 TCP owner table and uses it to confirm that a loopback connection's
 * other end belongs to an expected process. check_loopback_peer first requires both endpoints to
 * be IPv4 127.0.0.1. read_tcp_owner_table then sizes and fills a buffer through the injected
 * query, and decode_tcp_owner_table turns the filled bytes into rows. Finally
 * find_helper_connection_row searches those rows. The system is reached only through the query, so
 * every step depends only on what the query returns.
 */
#include "platform/elevation/elevation_peer.hpp"

#include <cstring>

namespace sorrelbay::platform::elevation {

namespace {

IoError invalid_table(const char* message) { return IoError::from_kind(IoErrorKind::InvalidData, message); }

Result<void, IoError> check_reported_size(std::uint32_t size) {
    // The lower bound covers the 4-byte row count every table starts with. The upper bound caps
    // the allocation the caller makes next at 4 MiB.
    if (size < 4 || size > kTcpTableSizeLimit) return Unexpected(invalid_table("TCP table size is out of range"));
    return {};
}

// The count, the state and the owner pid are read in the machine's own byte order. memcpy avoids
// an unaligned or type-punned read.
std::uint32_t host_u32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Fields the system keeps in network byte order.
std::uint32_t network_address(const std::uint8_t* bytes) {
    // The most significant byte comes first, so the bytes 7F 00 00 01 give kLoopbackAddress.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

std::uint16_t network_port(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

Result<std::vector<TcpOwnerRow>, IoError> decode_tcp_owner_table(std::span<const std::uint8_t> table,
                                                                 std::uint64_t reported_size) {
    // The reported size counts only when the buffer really holds that many bytes, and it must at
    // least cover the count.
    if (reported_size < 4 || table.size() < reported_size) {
        return Unexpected(invalid_table("TCP table is larger than its buffer"));
    }
    const std::uint64_t count = host_u32(table.data());
    // count is at most 2^32 - 1, so count * 24 cannot overflow 64 bits. For example, a reported
    // size of 52 admits two rows (48 bytes) but not three.
    if (count * kTcpTableRowSize > reported_size - 4) {
        return Unexpected(invalid_table("TCP table row count exceeds the table"));
    }
    std::vector<TcpOwnerRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        // Row i starts after the count, at 4 + 24 * i. Within a row the state is at 0, the local
        // address at 4, the local port at 8, the remote address at 12, the remote port at 16 and
        // the owner pid at 20. Only the first two bytes of each port field are read.
        const std::uint8_t* row = table.data() + 4 + i * kTcpTableRowSize;
        rows.push_back(TcpOwnerRow{host_u32(row), network_address(row + 4), network_port(row + 8),
                                   network_address(row + 12), network_port(row + 16), host_u32(row + 20)});
    }
    return rows;
}

Result<std::vector<TcpOwnerRow>, IoError> read_tcp_owner_table(const TcpTableQuery& query) {
    std::uint32_t size = 0;
    // Any answer to the size probe other than insufficient buffer, success included, is returned
    // as an OS error.
    const std::uint32_t probe = query(nullptr, &size);
    if (probe != kErrorInsufficientBuffer) return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(probe)));
    for (int attempt = 1;; ++attempt) {
        if (auto ok = check_reported_size(size); !ok) return Unexpected(std::move(ok).error());
        // Rounded up to whole 32-bit words, which also gives the rows their alignment.
        std::vector<std::uint32_t> words((size + 3) / 4);
        // capacity can exceed size by up to 3 bytes: a size of 101 gives 26 words and a 104-byte
        // buffer.
        const auto capacity = static_cast<std::uint32_t>(words.size() * 4);
        // reported starts as the buffer's size, per the query's in/out contract. On insufficient
        // buffer it comes back as the next size to try.
        std::uint32_t reported = size;
        const std::uint32_t answer = query(reinterpret_cast<std::uint8_t*>(words.data()), &reported);
        if (answer == 0) {
            // The span covers the whole buffer, while reported is the length the system says it
            // filled, so decoding checks one against the other.
            return decode_tcp_owner_table(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()), capacity),
                reported);
        }
        if (answer != kErrorInsufficientBuffer) {
            return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(answer)));
        }
        // Attempts 1 and 2 retry with the newly reported size, which is range-checked again at the
        // top of the loop.
        if (attempt == 3) return Unexpected(IoError::from_kind(IoErrorKind::WouldBlock, "TCP table keeps growing"));
        size = reported;
    }
}

bool find_helper_connection_row(std::span<const TcpOwnerRow> rows, std::uint32_t pid, std::uint32_t loopback,
                                const PeerEndpoint& local, const PeerEndpoint& remote) {
    if (pid == 0) return false;
    for (const auto& row : rows) {
        if (row.owner_pid == pid && row.local_address == loopback && row.remote_address == loopback &&
            row.local_port == remote.port && row.remote_port == local.port) {
            return true;
        }
    }
    return false;
}

Result<void, IoError> check_loopback_peer(const PeerEndpoint& local, const PeerEndpoint& remote, std::uint32_t pid,
                                          const TcpTableQuery& query) {
    auto is_loopback = [](const PeerEndpoint& end) { return end.ipv4 && end.address == kLoopbackAddress; };
    // A non-loopback or IPv6 connection is refused without any table query.
    if (!is_loopback(local) || !is_loopback(remote)) {
        return Unexpected(IoError::from_kind(IoErrorKind::PermissionDenied, "connection is not on the IPv4 loopback"));
    }
    auto rows = read_tcp_owner_table(query);
    if (!rows) return Unexpected(std::move(rows).error());
    if (!find_helper_connection_row(*rows, pid, kLoopbackAddress, local, remote)) {
        return Unexpected(IoError::from_kind(IoErrorKind::PermissionDenied, "connection peer is not the expected process"));
    }
    return {};
}

}  // namespace sorrelbay::platform::elevation
