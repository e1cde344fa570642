/*
 * Previews each AI model provider in table order and records, per provider, what a later apply may
 * delete. For each provider it resolves the root, drops roots that do not exist, holds roots from
 * outside input to the protection check, asks whether the provider's applications run, then
 * discovers candidates. Every outcome writes the provider's snapshot entry: the candidate list on
 * success, an empty list when the root is absent, and no list when the preview is limited. An
 * apply therefore never meets a list left over from an earlier preview.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_preview.hpp"

#include <algorithm>
#include <system_error>

#include "core/cleanup/cleaners/ai_model_store/ai_model_roots.hpp"
#include "core/cleanup/rules/root_validation.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"
#include "platform/followed_path_facts.hpp"

namespace sorrelbay::core::cleanup::ai_models {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds are truncated toward zero, so a run under 1 ms reports 0; a negative count is
// clamped to 0.
std::uint64_t elapsed_ms_since(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

std::string display_text(const fs::path& path) {
    return util::cut_display_path_text(platform::platform_display_path(path));
}

// Both the reason and the root are shortened for display before they are logged.
void log_preview_failed(const AiModelProvider& provider, std::string_view reason, const fs::path& root) {
    SORRELBAY_LOG(log::Level::Warn, kAiModelLogTarget,
                  log::Event("ai_model_preview_failed")
                      .raw("provider_id", provider.rule_id)
                      .field("reason", util::cut_display_path_text(reason))
                      .field("root", display_text(root))
                      .text());
}

// The rows of one provider, with what happens to its snapshot entry.
RuleScanResult preview_ai_model_provider(const AiModelProvider& provider, const fs::path& profile,
                                         const Result<RunningProcessIndex, std::string>& running,
                                         AiModelPreviewSnapshotStore& store, platform::DeletionFileSystem& files,
                                         const util::CancellationCheck& cancellation,
                                         const AiModelItemCallback& on_item, const AiModelSampleCallback& on_sample) {
    // Timing starts before root resolution, so the reported time also covers the protection,
    // process and discovery steps.
    const Clock::time_point start = Clock::now();
    const auto root = resolve_ai_model_root_with_origin(profile, provider);
    // An unresolvable or missing root means the store is absent: the entry becomes an empty list
    // rather than none, and the row is notApplicable with zero time.
    if (!root || !platform::read_followed_path_facts(root->path)) {
        store.store(provider.rule_id, std::vector<AiModelCandidate>{});
        return build_ai_model_scan_row(provider, RuleScanStatus::notApplicable, 0);
    }
    // A root named by the environment or a settings file is held to the rule roots' protection.
    if (root->from_outside_input) {
        // Fixed roots under the profile skip this; only roots taken from environment variables or
        // a settings file are checked.
        if (auto allowed = check_ai_model_root_protection(root->path, profile); !allowed) {
            log_preview_failed(provider, allowed.error(), root->path);
            store.store(provider.rule_id, std::nullopt);
            return build_ai_model_scan_row(provider, RuleScanStatus::limited, elapsed_ms_since(start));
        }
    }
    std::vector<std::string> running_names;
    // Only providers that name applications need the process capture, so a failed capture limits
    // those four rows and no others.
    if (!provider.process_names.empty()) {
        if (!running) {
            store.store(provider.rule_id, std::nullopt);
            return build_ai_model_scan_row(provider, RuleScanStatus::limited, elapsed_ms_since(start));
        }
        running_names = running_provider_processes(*running, provider);
    }
    // Discovery gets the cancellation check and both callbacks, and works through the chosen file
    // system; any error leaves the provider limited with its entry cleared.
    auto candidates = discover_ai_model_candidates(provider, root->path, cancellation, on_item, on_sample, files);
    if (!candidates) {
        log_preview_failed(provider, candidates.error(), root->path);
        store.store(provider.rule_id, std::nullopt);
        return build_ai_model_scan_row(provider, RuleScanStatus::limited, elapsed_ms_since(start));
    }
    store.store(provider.rule_id, *candidates);
    return build_ai_model_preview_row(provider, *candidates, std::move(running_names), elapsed_ms_since(start));
}

}  // namespace

// Wires in the real system: the profile is the cleanup policy home, and an error from it becomes
// none. Processes are captured without cancellation, and the file system and snapshot store are
// the process-wide ones.
AiModelPreviewSystem system_ai_model_preview() {
    return AiModelPreviewSystem{
        []() -> std::optional<fs::path> {
            auto home = rules::cleanup_policy_home();
            if (!home) return std::nullopt;
            return std::move(*home);
        },
        applications::capture_running_process_index_uncancellable,
        &platform::system_deletion_file_system(),
        &ai_model_preview_snapshot_store(),
    };
}

std::vector<RuleScanResult> preview_ai_model_storage(const util::CancellationCheck& cancellation,
                                                     const AiModelItemCallback& on_item,
                                                     const AiModelSampleCallback& on_sample) {
    return preview_ai_model_storage(system_ai_model_preview(), cancellation, on_item, on_sample);
}

// Each field left empty falls back: no store or file system means the process-wide one, no profile
// source means no profile, and no capture means a capture error.
std::vector<RuleScanResult> preview_ai_model_storage(const AiModelPreviewSystem& system,
                                                     const util::CancellationCheck& cancellation,
                                                     const AiModelItemCallback& on_item,
                                                     const AiModelSampleCallback& on_sample) {
    AiModelPreviewSnapshotStore& store = system.store ? *system.store : ai_model_preview_snapshot_store();
    std::vector<RuleScanResult> rows;
    const std::optional<fs::path> profile = system.profile_folder ? system.profile_folder() : std::nullopt;
    // Without a profile nothing is resolved: all thirteen rows are limited with zero time, every
    // entry is cleared, and no processes are captured.
    if (!profile) {
        for (const AiModelProvider& provider : ai_model_providers()) {
            store.store(provider.rule_id, std::nullopt);
            rows.push_back(build_ai_model_scan_row(provider, RuleScanStatus::limited, 0));
        }
        return rows;
    }
    // Captured once and shared by all thirteen providers.
    const Result<RunningProcessIndex, std::string> running =
        system.capture_processes ? system.capture_processes()
                                 : Result<RunningProcessIndex, std::string>(Unexpected(std::string("no process capture")));
    platform::DeletionFileSystem& files = system.file_system ? *system.file_system : platform::system_deletion_file_system();
    for (const AiModelProvider& provider : ai_model_providers()) {
        rows.push_back(
            preview_ai_model_provider(provider, *profile, running, store, files, cancellation, on_item, on_sample));
    }
    return rows;
}

std::vector<RuleScanResult> collect_ai_model_rule_descriptors() {
    return collect_ai_model_rule_descriptors(ai_model_preview_snapshot_store());
}

// Placeholder rows for when no preview ran; clearing each entry first keeps an apply from deleting
// a list recorded by an earlier preview.
std::vector<RuleScanResult> collect_ai_model_rule_descriptors(AiModelPreviewSnapshotStore& store) {
    std::vector<RuleScanResult> rows;
    for (const AiModelProvider& provider : ai_model_providers()) {
        store.store(provider.rule_id, std::nullopt);
        rows.push_back(build_ai_model_scan_row(provider, RuleScanStatus::limited, 0));
    }
    return rows;
}

RuleScanResult build_ai_model_scan_row(const AiModelProvider& provider, RuleScanStatus status,
                                       std::uint64_t elapsed_ms) {
    // Rows start unselected and unselectable; only build_ai_model_preview_row makes one
    // selectable. requires_app_close follows whether the provider names any application, running
    // or not.
    RuleScanResult row;
    row.rule_id = std::string(provider.rule_id);
    row.category = RuleCategory::ai;
    row.group = RuleGroup::ai;
    row.risk = RuleRisk::recoverable;
    row.default_selected = false;
    row.recommended_selected = false;
    row.available = status != RuleScanStatus::notApplicable;
    row.selectable = false;
    row.status = status;
    row.requires_app_close = !provider.process_names.empty();
    row.sources_truncated = false;
    row.scan_elapsed_ms = elapsed_ms;
    return row;
}

RuleScanResult build_ai_model_preview_row(const AiModelProvider& provider,
                                          const std::vector<AiModelCandidate>& candidates,
                                          std::vector<std::string> running_names, std::uint64_t elapsed_ms) {
    // Sorts pointers so the candidates are not copied. Example: sizes 5 at a, 9 at c and 9 at b
    // are listed as b (9), c (9), a (5).
    std::vector<const AiModelCandidate*> sorted;
    sorted.reserve(candidates.size());
    for (const AiModelCandidate& candidate : candidates) sorted.push_back(&candidate);
    std::stable_sort(sorted.begin(), sorted.end(), [](const AiModelCandidate* a, const AiModelCandidate* b) {
        if (a->bytes != b->bytes) return a->bytes > b->bytes;
        return a->path < b->path;
    });
    RuleScanResult row = build_ai_model_scan_row(provider, RuleScanStatus::clean, elapsed_ms);
    for (const AiModelCandidate* candidate : sorted) {
        // The saturating sums stop at the uint64 maximum instead of wrapping.
        util::saturating_accumulate(row.bytes, candidate->bytes);
        util::saturating_accumulate(row.file_count, candidate->file_count);
        row.sources.push_back(SourceSample{platform::platform_display_path(candidate->path), candidate->bytes,
                                           candidate->file_count, candidate->modified_ms, std::nullopt});
    }
    // Every candidate becomes a source, so the count matches the list and sources_truncated stays
    // false.
    row.source_count = candidates.size();
    // An empty store is clean even while its applications run, because running applications only
    // matter when there is something to delete. Example: two candidates with a listed process
    // running give requiresClose.
    if (candidates.empty()) {
        row.status = RuleScanStatus::clean;
    } else if (!running_names.empty()) {
        row.status = RuleScanStatus::requiresClose;
    } else {
        row.status = RuleScanStatus::found;
    }
    row.selectable = !candidates.empty();
    row.available = true;
    row.running_processes = std::move(running_names);
    return row;
}

}  // namespace sorrelbay::core::cleanup::ai_models
