/*
 * Wraps a TCP table query so that, after the system fills the buffer, a test rule rewrites each
 * row's owning process ID.
 */
#include "support/tcp_owner_attribution.hpp"

#include <cstring>

namespace sorrelbay::test {

using platform::elevation::kTcpTableRowSize;

platform::elevation::TcpTableQuery attributed_tcp_table(platform::elevation::TcpTableQuery system, TcpOwnerRule rule) {
    return [system = std::move(system), rule = std::move(rule)](std::uint8_t* buffer, std::uint32_t* size) {
        const std::uint32_t answer = system(buffer, size);
        // Failed calls and size-only calls with a null buffer pass through untouched.
        if (answer != 0 || buffer == nullptr || *size < 4) return answer;
        std::uint32_t count = 0;
        std::memcpy(&count, buffer, 4);
        // A 4-byte row count comes before the rows. The loop stops at the count or at the last row
        // wholly inside the reported size.
        for (std::uint64_t i = 0; i < count && 4 + (i + 1) * kTcpTableRowSize <= *size; ++i) {
            std::uint8_t* row = buffer + 4 + i * kTcpTableRowSize;
            // Ports are read big-endian into host order. The owner is copied into the four bytes
            // at offset 20.
            const auto local_port = static_cast<std::uint16_t>((row[8] << 8) | row[9]);
            const auto remote_port = static_cast<std::uint16_t>((row[16] << 8) | row[17]);
            if (auto owner = rule(local_port, remote_port)) std::memcpy(row + 20, &*owner, 4);
        }
        return answer;
    };
}

}  // namespace sorrelbay::test
