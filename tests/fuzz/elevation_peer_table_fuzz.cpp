// libFuzzer target for the peer check's table reading and row matcher: the table bytes, the sizes
// the query reports and the connection's ends all come from the input. A match must be a row that
// meets every condition.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elevation/elevation_peer.hpp"

using namespace sorrelbay::platform::elevation;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::uint32_t take_u32(const std::uint8_t*& data, std::size_t& size) {
    std::uint32_t value = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t pid = take_u32(data, size);
    const std::uint32_t ports = take_u32(data, size);
    const std::uint32_t growth = take_u32(data, size) % 64;
    const PeerEndpoint local{true, kLoopbackAddress, static_cast<std::uint16_t>(ports)};
    const PeerEndpoint remote{true, kLoopbackAddress, static_cast<std::uint16_t>(ports >> 16)};
    const std::vector<std::uint8_t> table(data, data + size);

    // The query reports the table's size (plus some growth for the first calls), then fills.
    int calls = 0;
    TcpTableQuery query = [&](std::uint8_t* buffer, std::uint32_t* reported) -> std::uint32_t {
        ++calls;
        const auto needed = static_cast<std::uint32_t>(table.size()) + (calls <= 2 ? growth : 0);
        if (buffer == nullptr || *reported < needed) {
            *reported = needed;
            return kErrorInsufficientBuffer;
        }
        if (!table.empty()) std::memcpy(buffer, table.data(), table.size());
        *reported = static_cast<std::uint32_t>(table.size());
        return 0;
    };
    auto rows = read_tcp_owner_table(query);
    require(calls <= 4);
    if (rows) {
        const bool found = find_helper_connection_row(*rows, pid, kLoopbackAddress, local, remote);
        bool expected = false;
        for (const auto& row : *rows) {
            expected = expected || (pid != 0 && row.owner_pid == pid && row.local_address == kLoopbackAddress &&
                                    row.remote_address == kLoopbackAddress && row.local_port == remote.port &&
                                    row.remote_port == local.port);
        }
        require(found == expected);
        require(4 + rows->size() * kTcpTableRowSize <= table.size());
    }
    (void)decode_tcp_owner_table(table, table.size() + growth);
    (void)check_loopback_peer(local, remote, pid, query);
    return 0;
}
