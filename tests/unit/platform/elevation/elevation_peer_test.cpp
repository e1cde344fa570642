/*
 * Tests how the channel confirms that a loopback connection belongs to the helper process, by
 * reading the TCP owner table through an injected query function. table() encodes rows in the byte
 * layout the decoder reads, and serving() answers the size-then-fill calls with those bytes. The
 * tests cover row matching, refusing non-loopback ends before any query, table size and shape
 * checks, and how growing or failing queries are answered.
 */
#include "platform/elevation/elevation_peer.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace sorrelbay::platform::elevation {
namespace {

// The owner pid a row must carry to match.
constexpr std::uint32_t kHelper = 700;
const PeerEndpoint kLocal{true, kLoopbackAddress, 50123};   // the listener's end
const PeerEndpoint kRemote{true, kLoopbackAddress, 61000};  // the helper's end

// Native byte order, used for the count, state and pid fields.
void put_host(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

// Most significant byte first, used for the address fields.
void put_network(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The port takes the first two bytes of a four-byte field, in network order, followed by two zero
// bytes. For example, 61000 (0xEE48) gives EE 48 00 00.
void put_port(std::vector<std::uint8_t>& out, std::uint16_t port) {
    put_network(out, static_cast<std::uint32_t>(port) << 16);
}

// A four-byte count followed by 24-byte rows. Passing count lets a test declare more rows than
// actually follow.
std::vector<std::uint8_t> table(const std::vector<TcpOwnerRow>& rows, std::optional<std::uint32_t> count = {}) {
    std::vector<std::uint8_t> out;
    put_host(out, count.value_or(static_cast<std::uint32_t>(rows.size())));
    for (const auto& row : rows) {
        put_host(out, row.state);
        put_network(out, row.local_address);
        put_port(out, row.local_port);
        put_network(out, row.remote_address);
        put_port(out, row.remote_port);
        put_host(out, row.owner_pid);
    }
    return out;
}

// The row as the helper owns it: its local end is the helper's port and its remote end is the
// listener's port, both on loopback.
TcpOwnerRow helper_row(std::uint32_t pid = kHelper) {
    return TcpOwnerRow{5, kLoopbackAddress, kRemote.port, kLoopbackAddress, kLocal.port, pid};
}

// Answers the size query with the table's size, then fills the buffer.
TcpTableQuery serving(std::vector<std::uint8_t> bytes) {
    return [bytes = std::move(bytes)](std::uint8_t* buffer, std::uint32_t* size) -> std::uint32_t {
        const auto needed = static_cast<std::uint32_t>(bytes.size());
        // A null buffer is the size query. A buffer that is too small also gets the needed size
        // back.
        if (buffer == nullptr || *size < needed) {
            *size = needed;
            return kErrorInsufficientBuffer;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        *size = needed;
        return 0;
    };
}

// A row matches only when its owner is the given pid, its local end is the helper's endpoint and
// its remote end is the listener on loopback. A zeroed row comes first in each case, so the match
// has to be found past it. pid 0 is refused even when 0 is the pid asked for.
TEST(ElevationPeer, RowMatcher) {
    struct Case {
        const char* name;
        TcpOwnerRow row;
        std::uint32_t pid;
        bool matches;
    };
    TcpOwnerRow swapped = helper_row();
    std::swap(swapped.local_port, swapped.remote_port);
    TcpOwnerRow elsewhere = helper_row();
    elsewhere.remote_address = 0x0A000001;
    const Case cases[] = {
        {"the helper's end, any state", helper_row(), kHelper, true},
        {"another process", helper_row(701), kHelper, false},
        {"ports swapped: the listener's end", swapped, kHelper, false},
        {"not loopback", elsewhere, kHelper, false},
        {"process id 0 never matches", helper_row(0), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TcpOwnerRow> rows = {TcpOwnerRow{}, c.row};
        EXPECT_EQ(find_helper_connection_row(rows, c.pid, kLoopbackAddress, kLocal, kRemote), c.matches);
    }
}

// A matching row lets the check pass, and a wrong owner gives PermissionDenied. A remote end that
// is not loopback is refused before any query, which the counting query shows by staying at zero
// calls.
TEST(ElevationPeer, CheckReadsTheTableOnlyForLoopbackEnds) {
    EXPECT_TRUE(check_loopback_peer(kLocal, kRemote, kHelper, serving(table({helper_row()}))).has_value());

    auto other = check_loopback_peer(kLocal, kRemote, kHelper, serving(table({helper_row(701)})));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind(), IoErrorKind::PermissionDenied);

    int queries = 0;
    TcpTableQuery counting = [&queries](std::uint8_t*, std::uint32_t*) -> std::uint32_t {
        ++queries;
        return kErrorInsufficientBuffer;
    };
    for (const PeerEndpoint& remote : {PeerEndpoint{false, 0, 61000}, PeerEndpoint{true, 0x0A000001, 61000}}) {
        auto refused = check_loopback_peer(kLocal, remote, kHelper, counting);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), IoErrorKind::PermissionDenied);
    }
    EXPECT_EQ(queries, 0);
}

TEST(ElevationPeer, TableShapeAndSizeChecks) {
    // The row count must fit the reported size.
    auto bytes = table({helper_row()}, 2);
    auto short_table = decode_tcp_owner_table(bytes, bytes.size());
    ASSERT_FALSE(short_table.has_value());
    EXPECT_EQ(short_table.error().kind(), IoErrorKind::InvalidData);
    // A report larger than the buffer.
    bytes = table({helper_row()});
    EXPECT_FALSE(decode_tcp_owner_table(bytes, bytes.size() + 4).has_value());
    // A huge count is checked in 64-bit arithmetic.
    bytes = table({}, 0xFFFFFFFF);
    EXPECT_FALSE(decode_tcp_owner_table(bytes, bytes.size()).has_value());

    struct SizeCase {
        std::uint32_t size;
        bool in_range;
    };
    // Reported sizes from 4 to 4194304 bytes are accepted, while 3 and 4194305 are refused as
    // InvalidData. The fill zeroes the buffer, giving a count of 0 and an empty table.
    for (const auto& c : {SizeCase{4194304, true}, SizeCase{4194305, false}, SizeCase{3, false}, SizeCase{4, true}}) {
        SCOPED_TRACE(c.size);
        TcpTableQuery query = [&c](std::uint8_t* buffer, std::uint32_t* size) -> std::uint32_t {
            if (buffer == nullptr) {
                *size = c.size;
                return kErrorInsufficientBuffer;
            }
            std::memset(buffer, 0, *size);
            return 0;
        };
        auto rows = read_tcp_owner_table(query);
        EXPECT_EQ(rows.has_value(), c.in_range);
        if (!c.in_range) {
            EXPECT_EQ(rows.error().kind(), IoErrorKind::InvalidData);
        }
    }
}

// The reader retries while the reported size keeps growing. After three filled calls that are all
// still too small, it gives up with WouldBlock.
TEST(ElevationPeer, TableQueryAnswers) {
    // A table that grows before each of the three filled calls.
    int filled = 0;
    TcpTableQuery growing = [&filled](std::uint8_t* buffer, std::uint32_t* size) -> std::uint32_t {
        if (buffer != nullptr) ++filled;
        *size = 4 + 24 * static_cast<std::uint32_t>(filled + 1);
        return kErrorInsufficientBuffer;
    };
    auto grew = read_tcp_owner_table(growing);
    ASSERT_FALSE(grew.has_value());
    EXPECT_EQ(grew.error().kind(), IoErrorKind::WouldBlock);
    EXPECT_EQ(filled, 3);

    // Growing once is fine.
    int calls = 0;
    const auto bytes = table({helper_row()});
    // Call 1 reports 4 bytes, call 2 finds 4 too small and reports the full size, and call 3 fills
    // the buffer, so one growth is absorbed.
    TcpTableQuery once = [&](std::uint8_t* buffer, std::uint32_t* size) -> std::uint32_t {
        ++calls;
        if (calls < 3) {
            *size = calls == 1 ? 4 : static_cast<std::uint32_t>(bytes.size());
            return kErrorInsufficientBuffer;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        return 0;
    };
    auto rows = read_tcp_owner_table(once);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ((*rows)[0].owner_pid, kHelper);
    // Decoded from network order back to the helper's port.
    EXPECT_EQ((*rows)[0].local_port, kRemote.port);

    // A size query that answers anything but kErrorInsufficientBuffer, even 0, fails and carries
    // that answer as os_code.
    for (const std::uint32_t answer : {0U, 5U}) {
        TcpTableQuery size_query = [answer](std::uint8_t*, std::uint32_t*) { return answer; };
        auto failed = read_tcp_owner_table(size_query);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().os_code(), static_cast<std::int32_t>(answer));
    }
    // The size query succeeds but the fill fails, so the fill's own code is what gets reported.
    TcpTableQuery fill_fails = [](std::uint8_t* buffer, std::uint32_t* size) -> std::uint32_t {
        *size = 28;
        return buffer == nullptr ? kErrorInsufficientBuffer : 87;
    };
    auto failed = read_tcp_owner_table(fill_fails);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().os_code(), 87);
}

}  // namespace
}  // namespace sorrelbay::platform::elevation
