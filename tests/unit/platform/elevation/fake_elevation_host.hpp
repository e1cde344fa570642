#pragma once

// A scripted system for the elevation session and the disk-cleanup channel: a fake clock that
// moves only when the code sleeps or waits, listeners whose connections appear at chosen times,
// processes that end at chosen times, and connections that answer request lines through a
// callback. Everything a test wants to inspect afterwards lives in shared state.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/elevation/elevation_host.hpp"

namespace sorrelbay::test::elevation {

using namespace sorrelbay::platform::elevation;
using platform::IoError;
using platform::IoErrorKind;
using TimePoint = std::chrono::steady_clock::time_point;

class FakeHost;

struct FakeConnectionState {
    std::uint32_t owner_pid = 0;
    // Each receive hands out (part of) the first chunk. When none is left: end of stream when
    // `closed` is set, else a receive time-out.
    std::deque<std::string> incoming;
    bool closed = true;
    std::string sent;
    // Called with every complete line sent; may push answers into `incoming`.
    std::function<void(FakeConnectionState&, const std::string& line)> on_line;
    std::optional<Millis> read_timeout;
    bool blocking = false;
    bool dropped = false;
    std::uint64_t native = 0;
};

struct FakeProcessState {
    std::uint32_t pid = 0;
    std::uint64_t handle = 0;
    TimePoint ends_at = TimePoint::max();
    std::optional<std::uint32_t> exit_code = 0;
    bool wait_fails = false;
    bool dropped = false;
};

struct PendingConnection {
    TimePoint available_at{};
    std::shared_ptr<FakeConnectionState> state;
};

struct FakeListenerState {
    std::uint16_t port = 0;
    std::uint64_t native = 0;
    std::deque<PendingConnection> pending;
    std::optional<IoError> accept_error;
    bool dropped = false;
};

struct FakeEventState {
    std::string name;
    std::uint64_t native = 0;
    int set_count = 0;
    bool set_fails = false;
    bool dropped = false;
};

class FakeHost final : public ElevationHost {
public:
    FakeHost();

    // ---- script ----
    std::function<Result<std::unique_ptr<ProcessHandle>, std::uint32_t>(const std::string& parameters)> on_start;
    std::optional<ListenerError> bind_error;
    std::optional<IoError> event_error;
    std::uint32_t own_pid = 4321;
    std::uint64_t creation_time = 133500000000000000ULL;

    // ---- observation ----
    std::vector<std::shared_ptr<FakeListenerState>> listeners;
    std::vector<std::shared_ptr<FakeEventState>> events;
    std::vector<std::string> start_parameters;
    std::map<std::uint64_t, std::shared_ptr<FakeProcessState>> processes;  // by handle value

    TimePoint start_time() const noexcept { return epoch_; }
    TimePoint now_value() const noexcept { return now_; }
    void advance(Millis duration) { now_ += duration; }

    // A process that this host's adopt will find by its handle value.
    std::shared_ptr<FakeProcessState> add_process(std::uint32_t pid);
    std::unique_ptr<ProcessHandle> handle_of(const std::shared_ptr<FakeProcessState>& process);
    // A connection that appears on the listener of `port` at `at`.
    std::shared_ptr<FakeConnectionState> connect(std::uint16_t port, std::uint32_t owner_pid, TimePoint at);
    std::shared_ptr<FakeListenerState> listener_on(std::uint16_t port);

    // ---- ElevationHost ----
    Result<std::unique_ptr<LoopbackListener>, ListenerError> bind_loopback_listener() override;
    Result<std::array<std::uint8_t, 32>, IoError> random_bytes() override;
    Result<CurrentProcess, std::uint32_t> current_process() override;
    std::uint32_t current_process_id() override { return own_pid; }
    Result<std::unique_ptr<ProcessHandle>, std::uint32_t> start_elevated(const std::filesystem::path& executable,
                                                                          std::string_view parameters) override;
    std::unique_ptr<ProcessHandle> adopt_launched_process(std::uint64_t handle_value, std::uint32_t process_id) override;
    Result<std::unique_ptr<CancelEvent>, IoError> create_cancel_event(std::string_view name) override;
    TimePoint now() override { return now_; }
    void sleep(Millis duration) override { now_ += duration; }

private:
    TimePoint epoch_;
    TimePoint now_;
    std::uint16_t next_port_ = 50123;
    std::uint64_t next_native_ = 0x100;
    std::uint8_t random_seed_ = 1;
};

}  // namespace sorrelbay::test::elevation
