#pragma once

// What the elevation session and the disk-cleanup helper channel need of the system, as one seam:
// loopback listeners and connections, processes, the elevated start, a named event, the random
// source and a clock. Windows implements it for real; tests on both targets script it.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/elevation/elevation_protocol.hpp"

namespace sorrelbay::platform::elevation {

// The native code of an operation the user cancelled (a declined elevation prompt among them).
inline constexpr std::uint32_t kCodeCancelled = 1223;
// The native code of invalid data (a start that gave no process handle, a broken exchange).
inline constexpr std::uint32_t kCodeInvalidData = 13;

using Millis = std::chrono::milliseconds;

// An accepted loopback connection; closed when dropped.
class LoopbackConnection : public ElevationByteStream {
public:
    // Succeeds only when the other end belongs to process `pid` (both ends on 127.0.0.1).
    virtual Result<void, IoError> verify_peer(std::uint32_t pid) = 0;
    // Blocking mode with the given time-outs (none: no time-out).
    virtual Result<void, IoError> make_blocking(std::optional<Millis> read_timeout,
                                                std::optional<Millis> write_timeout) = 0;
    virtual Result<void, IoError> set_read_timeout(Millis timeout) = 0;
    // The socket's value, so that a handle value from the helper can be told apart from it.
    virtual std::uint64_t native_value() const noexcept = 0;
};

// A listener on 127.0.0.1 with a port the system chose, in non-blocking mode; closed when dropped.
class LoopbackListener {
public:
    virtual ~LoopbackListener() = default;
    virtual std::uint16_t port() const noexcept = 0;
    // A pending connection, or an error of kind WouldBlock when none is pending.
    virtual Result<std::unique_ptr<LoopbackConnection>, IoError> accept() = 0;
    virtual std::uint64_t native_value() const noexcept = 0;
};

enum class ListenerStep : std::uint8_t { Bind, Configure, Resolve };

struct ListenerError {
    ListenerStep step = ListenerStep::Bind;
    IoError error;
};

enum class ProcessWait : std::uint8_t { Running, Ended, Failed };

// An owned process handle; closed when dropped. The process itself is never ended by it.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    virtual ProcessWait wait(Millis timeout) = 0;
    // The ID the system reports for the handle; none when it cannot say.
    virtual std::optional<std::uint32_t> process_id() = 0;
    virtual std::optional<std::uint32_t> exit_code() = 0;
    virtual std::uint64_t native_value() const noexcept = 0;
};

// The named cancellation event of one disk-cleanup run; closed when dropped.
class CancelEvent {
public:
    virtual ~CancelEvent() = default;
    virtual Result<void, IoError> set() = 0;
    virtual std::uint64_t native_value() const noexcept = 0;
};

struct CurrentProcess {
    std::filesystem::path executable;
    std::uint32_t pid = 0;
    // 100-nanosecond intervals since 1601-01-01 UTC.
    std::uint64_t creation_time = 0;
};

class ElevationHost {
public:
    virtual ~ElevationHost() = default;

    virtual Result<std::unique_ptr<LoopbackListener>, ListenerError> bind_loopback_listener() = 0;
    virtual Result<std::array<std::uint8_t, 32>, IoError> random_bytes() = 0;
    // The program's own executable, process ID and creation time; the native code on failure.
    virtual Result<CurrentProcess, std::uint32_t> current_process() = 0;
    virtual std::uint32_t current_process_id() = 0;
    // Starts `executable` elevated ("runas") with `parameters`; the native code on failure (1223
    // when the user declined, 13 when the start gave no process handle).
    virtual Result<std::unique_ptr<ProcessHandle>, std::uint32_t> start_elevated(const std::filesystem::path& executable,
                                                                                  std::string_view parameters) = 0;
    // Takes ownership of a process handle the helper placed in this process, when the system
    // reports `process_id` for it; none otherwise (the value is then left alone).
    virtual std::unique_ptr<ProcessHandle> adopt_launched_process(std::uint64_t handle_value,
                                                                  std::uint32_t process_id) = 0;
    // A manual-reset event, not signalled, open to the current user and administrators only. An
    // event of that name that exists already is refused.
    virtual Result<std::unique_ptr<CancelEvent>, IoError> create_cancel_event(std::string_view name) = 0;

    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(Millis duration) = 0;
};

// Whole milliseconds from `start` to `now`.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::time_point now) noexcept {
    if (now <= start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<Millis>(now - start).count());
}

}  // namespace sorrelbay::platform::elevation
