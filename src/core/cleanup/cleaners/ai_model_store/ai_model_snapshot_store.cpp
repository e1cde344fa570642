/*
 * Keeps one candidate list per rule id in a map guarded by one mutex: store replaces or erases an
 * entry, and lookup copies one out. Each locked body creates a PoisonOnUnwind guard after taking
 * the lock, so an exception leaving that body sets the poisoned flag. From then on store returns
 * without change and lookup answers none. The accessor hands out one heap instance for the whole
 * process.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_snapshot_store.hpp"

#include <exception>
#include <utility>

namespace sorrelbay::core::cleanup::ai_models {

AiModelPreviewSnapshotStore::PoisonOnUnwind::PoisonOnUnwind(bool& poisoned) noexcept
    : poisoned_(poisoned), exceptions_at_entry_(std::uncaught_exceptions()) {}

// Compares against the count taken at construction, so a guard made while another exception is
// already unwinding poisons only when a further exception escapes its own scope.
AiModelPreviewSnapshotStore::PoisonOnUnwind::~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) poisoned_ = true;
}

void AiModelPreviewSnapshotStore::store(std::string_view rule_id,
                                        std::optional<std::vector<AiModelCandidate>> candidates) {
    // The previous list is released outside the lock.
    std::vector<AiModelCandidate> discarded;
    {
        const std::lock_guard lock(mutex_);
        if (poisoned_) return;
        const PoisonOnUnwind guard(poisoned_);
        if (candidates) {
            auto& slot = entries_[std::string(rule_id)];
            // The replaced list moves into discarded, which is destroyed only after the
            // lock_guard's scope has ended.
            discarded = std::exchange(slot, std::move(*candidates));
        } else if (auto found = entries_.find(rule_id); found != entries_.end()) {
            discarded = std::move(found->second);
            entries_.erase(found);
        }
    }
}

std::optional<std::vector<AiModelCandidate>> AiModelPreviewSnapshotStore::lookup(std::string_view rule_id) const {
    const std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    const PoisonOnUnwind guard(poisoned_);
    const auto found = entries_.find(rule_id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

bool AiModelPreviewSnapshotStore::poisoned() const {
    const std::lock_guard lock(mutex_);
    return poisoned_;
}

AiModelPreviewSnapshotStore& ai_model_preview_snapshot_store() {
    // A pointer to a heap object rather than a static object means no destructor runs for the
    // store at exit.
    static auto* store = new AiModelPreviewSnapshotStore();
    return *store;
}

}  // namespace sorrelbay::core::cleanup::ai_models
