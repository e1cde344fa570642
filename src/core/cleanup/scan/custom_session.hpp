#pragma once

// The custom scan sessions: what each scan with custom rules used, published under a process-wide
// scan identifier (1, 2, 3, ... in publication order, never reused, not persisted). The store keeps
// the 8 most recent, newest first.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/custom_rule.hpp"
#include "core/cleanup/requests/recorded_directories.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::size_t kCustomSessionLimit = 8;
inline constexpr std::string_view kCustomSessionUnavailable = "the custom cleanup result session is unavailable";

struct CustomCleanupSession {
    std::uint64_t scan_id = 0;
    std::vector<CustomCleanupRule> requested_rules;
    // The rules that kept an available directory, each with only those directories.
    std::vector<CustomCleanupRule> active_rules;
    std::vector<std::string> exclusion_paths;
    std::shared_ptr<const RecordedDirectoryMap> recorded_directories;
    bool include_standard_rules = false;
};

class CustomSessionStore {
public:
    CustomSessionStore() = default;
    CustomSessionStore(const CustomSessionStore&) = delete;
    CustomSessionStore& operator=(const CustomSessionStore&) = delete;

    // Takes the next scan identifier, then inserts the session at the front and keeps the 8 newest.
    // A poisoned store fails with "the custom cleanup result session is unavailable"; the
    // identifier taken is not given back.
    Result<std::uint64_t, std::string> publish(std::vector<CustomCleanupRule> requested_rules,
                                               std::vector<CustomCleanupRule> active_rules,
                                               bool include_standard_rules, std::vector<std::string> exclusion_paths,
                                               RecordedDirectoryMap recorded_directories);

    // Copies of the kept sessions, newest first.
    Result<std::vector<CustomCleanupSession>, std::string> sessions() const;

    // A failure while the store was being changed leaves it unusable for the rest of the process.
    void mark_poisoned() noexcept;

private:
    std::atomic<std::uint64_t> next_scan_id_{1};
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    std::deque<CustomCleanupSession> sessions_;
};

// The process-wide store, created empty on first use.
CustomSessionStore& custom_session_store();

// Publishes into the process-wide store.
Result<std::uint64_t, std::string> publish_custom_session(std::vector<CustomCleanupRule> requested_rules,
                                                          std::vector<CustomCleanupRule> active_rules,
                                                          bool include_standard_rules,
                                                          std::vector<std::string> exclusion_paths,
                                                          RecordedDirectoryMap recorded_directories);

}  // namespace sorrelbay::core::cleanup
