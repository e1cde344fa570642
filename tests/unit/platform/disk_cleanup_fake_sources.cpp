/*
 * Implements the fake machine's scripted answers and the session, key and handler objects it hands
 * to the engine. Recycle-bin and log answers come from deques through next_answer, which keeps the
 * last answer so it repeats, and each query bumps a counter that the tests read. Handler work
 * flows from open_handler_session through FakeSession::open_handler_key and FakeKey::activate to a
 * FakeHandler whose measure and purge follow the FakeHandlerScript found under the key's name.
 * Keys and handlers keep references to the machine and to that script entry, so the machine must
 * outlive them and the entry must not be erased while they are alive.
 */
#include "unit/platform/disk_cleanup_fake_sources.hpp"

namespace sorrelbay::test {

namespace {

using platform::HandlerMeasurement;

// The deque must not be empty, and callers check that first. The final answer is never popped, so
// {A, B} answers A, then B on every later call.
template <typename T>
T next_answer(std::deque<T>& answers) {
    T answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
}

class FakeHandler final : public platform::ActiveDiskCleanupHandler {
public:
    FakeHandler(FakeDiskCleanupSources& machine, std::string name, const FakeHandlerScript& script)
        : machine_(machine), name_(std::move(name)), script_(script) {}
    ~FakeHandler() override { ++machine_.deactivations; }
    FakeHandler(const FakeHandler&) = delete;
    FakeHandler& operator=(const FakeHandler&) = delete;

    HandlerMeasurement measure() override {
        // The hook runs before the answer is chosen, so it can, for example, flip a cancellation
        // flag during the measurement.
        if (script_.on_measure) script_.on_measure();
        const auto& answers = script_.measurements;
        // The index stops advancing at the last answer: with two answers, calls return 0, 1, 1, 1.
        // The script must hold at least one measurement, as the default does.
        const auto index = next_ < answers.size() ? next_++ : answers.size() - 1;
        return answers[index];
    }
    platform::HandlerPurge purge(std::uint64_t) override {
        // The name is recorded in call order whatever the scripted result, and the requested byte
        // count is ignored.
        machine_.purged_handlers.push_back(name_);
        return script_.purge;
    }

private:
    FakeDiskCleanupSources& machine_;
    std::string name_;
    // Held by reference, so changes to the machine's script entry after activation are seen by
    // later calls.
    const FakeHandlerScript& script_;
    std::size_t next_ = 0;
};

class FakeKey final : public platform::DiskCleanupHandlerKey {
public:
    FakeKey(FakeDiskCleanupSources& machine, std::string name, const FakeHandlerScript& script)
        : machine_(machine), name_(std::move(name)), script_(script) {}

    Result<std::unique_ptr<platform::ActiveDiskCleanupHandler>, std::string> activate(
        std::string_view, const util::CancellationCheck&) override {
        // Activation fails only when failure text is scripted; the cancellation check is ignored.
        if (!script_.activation_failure.empty()) return Unexpected(script_.activation_failure);
        return std::unique_ptr<platform::ActiveDiskCleanupHandler>(std::make_unique<FakeHandler>(machine_, name_, script_));
    }

private:
    FakeDiskCleanupSources& machine_;
    std::string name_;
    const FakeHandlerScript& script_;
};

class FakeSession final : public platform::DiskCleanupHandlerSession {
public:
    explicit FakeSession(FakeDiskCleanupSources& machine) : machine_(machine) {}

    Result<std::unique_ptr<platform::DiskCleanupHandlerKey>, platform::HandlerKeyOpenFailure> open_handler_key(
        std::string_view key_name) override {
        // Lookup by string_view needs no temporary string because the handler map uses the
        // transparent std::less<> comparator.
        const auto found = machine_.handlers.find(key_name);
        // An absent key and a key marked missing give the same not-found failure, and that check
        // comes before open_failure, so missing wins when both are set.
        if (found == machine_.handlers.end() || found->second.missing) {
            return Unexpected(platform::HandlerKeyOpenFailure{true, "The system cannot find the file specified. (os error 2)"});
        }
        if (!found->second.open_failure.empty()) {
            return Unexpected(platform::HandlerKeyOpenFailure{false, found->second.open_failure});
        }
        return std::unique_ptr<platform::DiskCleanupHandlerKey>(
            std::make_unique<FakeKey>(machine_, std::string(key_name), found->second));
    }

private:
    FakeDiskCleanupSources& machine_;
};

}  // namespace

platform::SystemLogEnumeration FakeDiskCleanupSources::collect_system_log_candidates(const util::CancellationCheck&) {
    ++log_walks;
    // With nothing queued, each walk returns an empty candidate set instead of reading from an
    // empty deque.
    if (logs.empty()) return platform::SystemLogCandidates{};
    return next_answer(logs);
}

platform::SystemLogPurgeOutcome FakeDiskCleanupSources::purge_system_log_candidate(
    const platform::SystemLogCandidate& candidate) {
    // Only the file name is matched, so equally named files in different directories share an
    // outcome.
    const auto found = purge_outcomes.find(candidate.path.filename().string());
    return found == purge_outcomes.end() ? platform::SystemLogPurgeOutcome::Deleted : found->second;
}

Result<platform::RecycleBinInfo, std::string> FakeDiskCleanupSources::query_recycle_bin() {
    ++recycle_bin_queries;
    if (recycle_bin.empty()) return platform::RecycleBinInfo{};
    return next_answer(recycle_bin);
}

Result<std::unique_ptr<platform::DiskCleanupHandlerSession>, std::string> FakeDiskCleanupSources::open_handler_session() {
    // Sessions are counted even when opening fails.
    ++sessions;
    if (!session_failure.empty()) return Unexpected(session_failure);
    return std::unique_ptr<platform::DiskCleanupHandlerSession>(std::make_unique<FakeSession>(*this));
}

void FakeDiskCleanupSources::install_every_handler(std::uint64_t bytes) {
    for (const char* name : {"Internet Cache Files", "Delivery Optimization Files", "Windows Defender", "Update Cleanup",
                             "Previous Installations"}) {
        // operator[] adds any missing entry and replaces only the measurements, so other scripted
        // fields of an existing entry stay as they were.
        handlers[name].measurements = {{HandlerMeasurement::State::Measured, bytes, {}}};
    }
}

platform::SystemLogCandidates log_candidates(std::vector<std::pair<std::string, std::uint64_t>> files,
                                             std::uint64_t root_count) {
    platform::SystemLogCandidates found;
    found.root_count = root_count;
    // Each candidate takes its path from the bare name and its size from the pair; its third field
    // is left value-initialised.
    for (auto& [name, size] : files) found.candidates.push_back({std::filesystem::path(name), size, {}});
    return found;
}

}  // namespace sorrelbay::test
