#include "core/cleanup/requests/rule_entry_ownership.hpp"

#include <chrono>

#include "core/cleanup/rules/path_ownership.hpp"
#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup {

namespace {

const rules::RuleActivation* owning_activation(const rules::ScanPlan& plan, const std::filesystem::path& entry,
                                               const platform::EntryFacts& facts) {
    const rules::RootTask* task = first_root_task_containing(plan, entry);
    if (task == nullptr) return nullptr;
    return rules::resolve_entry_owner_in_task(*task, entry, matcher_facts_of(facts), plan.rules);
}

}  // namespace

rules::EntryFacts matcher_facts_of(const platform::EntryFacts& facts) {
    rules::EntryFacts out;
    out.attributes = facts.attributes;
    out.reparse_tag = facts.reparse_tag;
    out.size = facts.size;
    out.last_write = facts.modified_unix_ms
                         ? std::chrono::system_clock::time_point(std::chrono::milliseconds(*facts.modified_unix_ms))
                         : std::chrono::system_clock::now();
    return out;
}

const rules::RootTask* first_root_task_containing(const rules::ScanPlan& plan, const std::filesystem::path& path) {
    if (plan.path_keys) {
        const std::string key = plan.path_keys->key(path);
        for (const auto& task : plan.root_tasks) {
            if (plan.path_keys->key_is_within(key, task.root_key)) return &task;
        }
        return nullptr;
    }
    for (const auto& task : plan.root_tasks) {
        if (platform::platform_path_is_within(path, task.root)) return &task;
    }
    return nullptr;
}

bool entry_owned_by_rule(const rules::ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& root,
                         const SourceFilter* selection, const std::filesystem::path& entry,
                         const platform::EntryFacts& facts) {
    const rules::RuleActivation* owner = owning_activation(plan, entry, facts);
    if (owner == nullptr || owner->rule_index != rule_index) return false;
    if (selection == nullptr) return true;
    return source_filter_admits_path(*selection, source_path_for_entry(root, entry));
}

bool preflight_entry_owned(const rules::ScanPlan& plan, std::uint64_t rule_index, const std::filesystem::path& root,
                           PreflightSources& seen, const SourceFilter* selection, const std::filesystem::path& entry,
                           const platform::EntryFacts& facts) {
    const rules::RuleActivation* owner = owning_activation(plan, entry, facts);
    if (owner == nullptr || owner->rule_index != rule_index) return false;
    std::filesystem::path source = source_path_for_entry(root, entry);
    if (seen.keys.insert(source_selection_path_key(source)).second) seen.paths.push_back(source);
    if (selection == nullptr) return true;
    return source_filter_admits_path(*selection, source);
}

bool empty_directory_removable(const rules::CompiledCleanupRule& rule, const rules::ScanPlan& plan,
                               std::uint64_t rule_index, const SourceFilter* selection,
                               const RecordedDirectories* recorded, const std::filesystem::path& directory,
                               const platform::EntryIdentity& identity) {
    if (!rule.owns_directories || selection != nullptr || recorded == nullptr) return false;
    const auto found = recorded->find(::sorrelbay::util::path_text_lossy(directory));
    if (found == recorded->end()) return false;
    if (found->second.volume_serial != identity.volume || found->second.file_index != identity.index) return false;
    return rules::rule_owns_directory_path(plan, rule_index, directory);
}

}  // namespace sorrelbay::core::cleanup
