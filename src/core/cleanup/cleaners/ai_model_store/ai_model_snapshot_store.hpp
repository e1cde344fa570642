#pragma once

// What the last preview of this process found per AI model provider: the exact candidate lists the
// execution may delete from. One store per process, behind one lock; a holder that ends abnormally
// while holding it poisons the store for the life of the process, and a poisoned store stores
// nothing and answers every lookup with "absent".

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/ai_model_store/ai_model_candidates.hpp"

namespace sorrelbay::core::cleanup::ai_models {

class AiModelPreviewSnapshotStore {
public:
    // A list replaces the entry; none removes it.
    void store(std::string_view rule_id, std::optional<std::vector<AiModelCandidate>> candidates);
    // A copy of the entry's list; none when absent or poisoned.
    std::optional<std::vector<AiModelCandidate>> lookup(std::string_view rule_id) const;

    bool poisoned() const;

    // Runs `action` under the lock; an exception leaving it poisons the store (tests use it to
    // reach the poisoned state).
    template <typename Action>
    void run_locked_for_tests(Action&& action) {
        const std::lock_guard lock(mutex_);
        const PoisonOnUnwind guard(poisoned_);
        action();
    }

private:
    // Marks the store poisoned when the scope is left by an exception.
    class PoisonOnUnwind {
    public:
        explicit PoisonOnUnwind(bool& poisoned) noexcept;
        ~PoisonOnUnwind();
        PoisonOnUnwind(const PoisonOnUnwind&) = delete;
        PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

    private:
        bool& poisoned_;
        int exceptions_at_entry_;
    };

    mutable std::mutex mutex_;
    mutable bool poisoned_ = false;
    std::map<std::string, std::vector<AiModelCandidate>, std::less<>> entries_;
};

// The process-wide store, created on first use and never freed.
AiModelPreviewSnapshotStore& ai_model_preview_snapshot_store();

}  // namespace sorrelbay::core::cleanup::ai_models
