#pragma once

// Wine reports process ID 0 as the owner of every TCP row, so tests that run the real peer check
// there give the rows their owners themselves: the real table is read, and a rule names the owner
// of each row from its ports. The check itself runs unchanged on the result.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/elevation/elevation_peer.hpp"

namespace sorrelbay::test {

// The owner of a row from its local and remote ports (host order); none keeps the system's.
using TcpOwnerRule = std::function<std::optional<std::uint32_t>(std::uint16_t local_port, std::uint16_t remote_port)>;

// A table query that asks `system` and then rewrites the owners of the rows by `rule`.
platform::elevation::TcpTableQuery attributed_tcp_table(platform::elevation::TcpTableQuery system, TcpOwnerRule rule);

}  // namespace sorrelbay::test
