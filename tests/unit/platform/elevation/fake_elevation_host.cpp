/*
 * Implements the fake platform layer the elevation tests run against: loopback listeners and
 * connections, process handles, cancel events, random bytes and elevated starts. Everything runs
 * on a simulated clock that moves only when advanced, as a timed-out read or a process wait does.
 * Each wrapper object shares a state record with the test through shared_ptr. This lets tests
 * script input and inspect results after the code under test has released the wrapper, whose
 * destructor sets dropped. Native values come from one counter stepped by 4, keeping them distinct
 * across every kind of object.
 */
#include "unit/platform/elevation/fake_elevation_host.hpp"

#include <algorithm>

namespace sorrelbay::test::elevation {

namespace {

class FakeConnection final : public LoopbackConnection {
public:
    FakeConnection(FakeHost& host, std::shared_ptr<FakeConnectionState> state) : host_(host), state_(std::move(state)) {}
    ~FakeConnection() override { state_->dropped = true; }

    Result<std::size_t, IoError> receive(char* buffer, std::size_t size) override {
        auto& incoming = state_->incoming;
        // With nothing queued, a closed connection reports the end of the stream. An open one
        // spends its whole read timeout on the fake clock, 30 s if none is set, and then times
        // out.
        if (incoming.empty()) {
            if (state_->closed) return std::size_t{0};
            host_.advance(state_->read_timeout.value_or(Millis{30'000}));
            return Unexpected(IoError::from_kind(IoErrorKind::TimedOut, "receive timed out"));
        }
        std::string& chunk = incoming.front();
        const std::size_t n = std::min(size, chunk.size());
        std::copy_n(chunk.data(), n, buffer);
        chunk.erase(0, n);
        if (chunk.empty()) incoming.pop_front();
        return n;
    }

    Result<std::size_t, IoError> send(const char* bytes, std::size_t size) override {
        state_->sent.append(bytes, size);
        std::size_t feed;
        // answered_ marks the first byte not yet handed to on_line, so each complete line is
        // dispatched exactly once even when it spans several sends. A reply that on_line pushes is
        // ready for the next receive.
        while ((feed = state_->sent.find('\n', answered_)) != std::string::npos) {
            const std::string line = state_->sent.substr(answered_, feed + 1 - answered_);
            answered_ = feed + 1;
            if (state_->on_line) state_->on_line(*state_, line);
        }
        // Every byte is accepted at once, so the writer never sees a short send here.
        return size;
    }

    Result<void, IoError> verify_peer(std::uint32_t pid) override {
        // A pid of 0 never matches, even if the owner was recorded as 0.
        if (pid != 0 && pid == state_->owner_pid) return {};
        return Unexpected(IoError::from_kind(IoErrorKind::PermissionDenied, "peer is another process"));
    }

    // Only the read timeout is kept, and the write timeout is ignored.
    Result<void, IoError> make_blocking(std::optional<Millis> read_timeout, std::optional<Millis>) override {
        state_->blocking = true;
        state_->read_timeout = read_timeout;
        return {};
    }

    Result<void, IoError> set_read_timeout(Millis timeout) override {
        state_->read_timeout = timeout;
        return {};
    }

    std::uint64_t native_value() const noexcept override { return state_->native; }

private:
    FakeHost& host_;
    std::shared_ptr<FakeConnectionState> state_;
    std::size_t answered_ = 0;
};

class FakeListener final : public LoopbackListener {
public:
    FakeListener(FakeHost& host, std::shared_ptr<FakeListenerState> state) : host_(host), state_(std::move(state)) {}
    ~FakeListener() override { state_->dropped = true; }

    std::uint16_t port() const noexcept override { return state_->port; }
    std::uint64_t native_value() const noexcept override { return state_->native; }

    Result<std::unique_ptr<LoopbackConnection>, IoError> accept() override {
        if (state_->accept_error) return Unexpected(*state_->accept_error);
        auto& pending = state_->pending;
        // Connections are accepted in queue order, so if the first is not yet due, later ones wait
        // behind it.
        if (pending.empty() || pending.front().available_at > host_.now()) {
            return Unexpected(IoError::from_kind(IoErrorKind::WouldBlock, "nothing pending"));
        }
        auto state = pending.front().state;
        pending.pop_front();
        return std::unique_ptr<LoopbackConnection>(std::make_unique<FakeConnection>(host_, std::move(state)));
    }

private:
    FakeHost& host_;
    std::shared_ptr<FakeListenerState> state_;
};

class FakeProcess final : public ProcessHandle {
public:
    FakeProcess(FakeHost& host, std::shared_ptr<FakeProcessState> state) : host_(host), state_(std::move(state)) {}
    ~FakeProcess() override { state_->dropped = true; }

    // Failed takes priority. Otherwise the clock advances to the end time or by the whole timeout.
    // With ends_at 200 ms ahead, wait(500 ms) advances 200 ms and reports Ended, while wait(100
    // ms) advances 100 ms and reports Running.
    ProcessWait wait(Millis timeout) override {
        if (state_->wait_fails) return ProcessWait::Failed;
        const auto now = host_.now();
        if (state_->ends_at <= now) return ProcessWait::Ended;
        if (state_->ends_at - now <= timeout) {
            host_.advance(std::chrono::duration_cast<Millis>(state_->ends_at - now));
            return ProcessWait::Ended;
        }
        host_.advance(timeout);
        return ProcessWait::Running;
    }
    std::optional<std::uint32_t> process_id() override {
        // A recorded pid of 0 reads as no process id.
        if (state_->pid == 0) return std::nullopt;
        return state_->pid;
    }
    std::optional<std::uint32_t> exit_code() override { return state_->exit_code; }
    std::uint64_t native_value() const noexcept override { return state_->handle; }

private:
    FakeHost& host_;
    std::shared_ptr<FakeProcessState> state_;
};

class FakeEvent final : public CancelEvent {
public:
    explicit FakeEvent(std::shared_ptr<FakeEventState> state) : state_(std::move(state)) {}
    ~FakeEvent() override { state_->dropped = true; }
    Result<void, IoError> set() override {
        if (state_->set_fails) return Unexpected(IoError::from_kind(IoErrorKind::Other, "cannot set"));
        ++state_->set_count;
        return {};
    }
    std::uint64_t native_value() const noexcept override { return state_->native; }

private:
    std::shared_ptr<FakeEventState> state_;
};

}  // namespace

// The clock starts one hour past the steady clock's zero point, and epoch_ keeps that starting
// time.
FakeHost::FakeHost() : epoch_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)), now_(epoch_) {}

std::shared_ptr<FakeProcessState> FakeHost::add_process(std::uint32_t pid) {
    auto state = std::make_shared<FakeProcessState>();
    state->pid = pid;
    // Registered by handle so adopt_launched_process can find it later.
    state->handle = next_native_ += 4;
    processes[state->handle] = state;
    return state;
}

std::unique_ptr<ProcessHandle> FakeHost::handle_of(const std::shared_ptr<FakeProcessState>& process) {
    return std::make_unique<FakeProcess>(*this, process);
}

std::shared_ptr<FakeListenerState> FakeHost::listener_on(std::uint16_t port) {
    for (auto& listener : listeners) {
        if (listener->port == port) return listener;
    }
    return nullptr;
}

std::shared_ptr<FakeConnectionState> FakeHost::connect(std::uint16_t port, std::uint32_t owner_pid, TimePoint at) {
    auto state = std::make_shared<FakeConnectionState>();
    state->owner_pid = owner_pid;
    state->native = next_native_ += 4;
    // With no listener on the port the connection is still created but never queued, so no accept
    // sees it.
    if (auto listener = listener_on(port)) listener->pending.push_back({at, state});
    return state;
}

Result<std::unique_ptr<LoopbackListener>, ListenerError> FakeHost::bind_loopback_listener() {
    if (bind_error) return Unexpected(*bind_error);
    auto state = std::make_shared<FakeListenerState>();
    // Each bind takes the next port, so successive authorisations get different ports.
    state->port = next_port_++;
    state->native = next_native_ += 4;
    listeners.push_back(state);
    return std::unique_ptr<LoopbackListener>(std::make_unique<FakeListener>(*this, state));
}

Result<std::array<std::uint8_t, 32>, IoError> FakeHost::random_bytes() {
    std::array<std::uint8_t, 32> bytes{};
    // Deterministic: with seed s, byte i is (s * 31 + i) truncated to 8 bits, and the seed steps
    // after each call, so consecutive calls give different arrays.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(random_seed_ * 31 + i);
    ++random_seed_;
    return bytes;
}

Result<CurrentProcess, std::uint32_t> FakeHost::current_process() {
    return CurrentProcess{std::filesystem::path("sorrelbay.exe"), own_pid, creation_time};
}

Result<std::unique_ptr<ProcessHandle>, std::uint32_t> FakeHost::start_elevated(const std::filesystem::path&,
                                                                               std::string_view parameters) {
    // Parameters are recorded before the hook runs, so failed starts are counted too. Without a
    // hook the start fails with code 2.
    start_parameters.emplace_back(parameters);
    if (!on_start) return Unexpected(std::uint32_t{2});
    return on_start(std::string(parameters));
}

std::unique_ptr<ProcessHandle> FakeHost::adopt_launched_process(std::uint64_t handle_value, std::uint32_t process_id) {
    auto found = processes.find(handle_value);
    // Only a known handle whose recorded pid matches the reported one is adopted. A handle made
    // for pid 999 but reported as 901 gives null.
    if (found == processes.end() || found->second->pid != process_id) return nullptr;
    return handle_of(found->second);
}

Result<std::unique_ptr<CancelEvent>, IoError> FakeHost::create_cancel_event(std::string_view name) {
    if (event_error) return Unexpected(*event_error);
    auto state = std::make_shared<FakeEventState>();
    state->name = std::string(name);
    state->native = next_native_ += 4;
    events.push_back(state);
    return std::unique_ptr<CancelEvent>(std::make_unique<FakeEvent>(state));
}

}  // namespace sorrelbay::test::elevation
