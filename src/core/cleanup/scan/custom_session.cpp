/*
 * Keeps the most recent custom cleanup sessions in one process-wide store. publish takes a scan
 * identifier from an atomic counter, then, under the mutex, builds the session, pushes it to the
 * front and trims the queue to the limit. sessions() copies the queue under the same mutex. Once
 * poisoned, by an exception in publish or by mark_poisoned, both calls fail with the unavailable
 * message for the rest of the process.
 */
#include "core/cleanup/scan/custom_session.hpp"

#include "base/logger.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

constexpr const char* kTarget = "sorrelbay_core::cleanup::custom_session";

// Sums the directory counts of every rule; it is used only for the published log field.
std::uint64_t count_recorded_directories(const RecordedDirectoryMap& map) {
    std::uint64_t total = 0;
    for (const auto& [rule_id, directories] : map) {
        util::saturating_accumulate(total, static_cast<std::uint64_t>(directories.size()));
    }
    return total;
}

}  // namespace

Result<std::uint64_t, std::string> CustomSessionStore::publish(std::vector<CustomCleanupRule> requested_rules,
                                                               std::vector<CustomCleanupRule> active_rules,
                                                               bool include_standard_rules,
                                                               std::vector<std::string> exclusion_paths,
                                                               RecordedDirectoryMap recorded_directories) {
    // Taken outside the lock: concurrent publications get distinct identifiers but may enter the
    // queue in another order.
    const std::uint64_t scan_id = next_scan_id_.fetch_add(1, std::memory_order_seq_cst);
    // Both counts are read before the vectors and map are moved into the session below.
    const std::uint64_t rule_count = requested_rules.size();
    const std::uint64_t empty_directory_count = count_recorded_directories(recorded_directories);

    std::lock_guard lock(mutex_);
    // The identifier already taken is not returned to the counter, so a failed publication leaves
    // a gap in the sequence.
    if (poisoned_) return Unexpected(std::string(kCustomSessionUnavailable));
    try {
        CustomCleanupSession session;
        session.scan_id = scan_id;
        session.requested_rules = std::move(requested_rules);
        session.active_rules = std::move(active_rules);
        session.exclusion_paths = std::move(exclusion_paths);
        // Held as a shared pointer to const, so the copies handed out by sessions() share one map.
        session.recorded_directories = std::make_shared<const RecordedDirectoryMap>(std::move(recorded_directories));
        session.include_standard_rules = include_standard_rules;
        // Newest at the front, oldest dropped from the back: with a limit of 8, the ninth
        // publication drops the first one kept.
        sessions_.push_front(std::move(session));
        while (sessions_.size() > kCustomSessionLimit) sessions_.pop_back();
        SORRELBAY_LOG(log::Level::Info, kTarget,
                      log::Event("custom_cleanup_session_published")
                          .field("scan_id", scan_id)
                          .field("rule_count", rule_count)
                          .field("include_standard_rules", include_standard_rules)
                          .field("empty_directory_count", empty_directory_count)
                          .text());
    } catch (...) {
        // The queue may be half changed: nothing may trust it again in this process.
        poisoned_ = true;
        // Any throw inside the block, including one from logging, poisons the store, even though
        // the session may already be queued.
        return Unexpected(std::string(kCustomSessionUnavailable));
    }
    return scan_id;
}

Result<std::vector<CustomCleanupSession>, std::string> CustomSessionStore::sessions() const {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Unexpected(std::string(kCustomSessionUnavailable));
    // Callers get a snapshot copied under the lock, so later publications do not change it.
    return std::vector<CustomCleanupSession>(sessions_.begin(), sessions_.end());
}

// It takes the same mutex, so the flag never changes in the middle of a publish or a sessions()
// call.
void CustomSessionStore::mark_poisoned() noexcept {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

// A function-local static is created on first call, and C++ makes that first creation thread-safe.
CustomSessionStore& custom_session_store() {
    static CustomSessionStore store;
    return store;
}

Result<std::uint64_t, std::string> publish_custom_session(std::vector<CustomCleanupRule> requested_rules,
                                                          std::vector<CustomCleanupRule> active_rules,
                                                          bool include_standard_rules,
                                                          std::vector<std::string> exclusion_paths,
                                                          RecordedDirectoryMap recorded_directories) {
    // It returns whatever the store returns, including the unavailable error when the store is
    // poisoned.
    return custom_session_store().publish(std::move(requested_rules), std::move(active_rules), include_standard_rules,
                                          std::move(exclusion_paths), std::move(recorded_directories));
}

}  // namespace sorrelbay::core::cleanup
