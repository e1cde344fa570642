/*
 * Every query answers for one fixed rule id. owns_rule matches only that id, fallback_rows and
 * preview each wrap a single callable's row in a one-element vector, and apply forwards the
 * selection and input while ignoring the rule id it receives. The action kind is always delete,
 * whatever the id.
 */
#pragma once

// A group of the special-cleaner registry that holds one rule, whose cleaner deletes files and
// takes the rule's source selection (the archived sessions, the Dropbox cache). The cleaner's
// three entries are given as callables.

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup {

class SingleRuleCleanerGroup final : public SpecialCleanerGroup {
public:
    using FallbackRow = std::function<RuleScanResult()>;
    using Preview = std::function<RuleScanResult(const CleanerGroupPreviewInput& input)>;
    using Apply = std::function<CleanupActionResult(const SourceFilter* selection, const SpecialCleanerDispatchInput& input)>;

    // The callables are moved in and not checked here; calling an empty one throws
    // std::bad_function_call.
    SingleRuleCleanerGroup(std::string_view group_name, std::string_view rule_id, FallbackRow fallback_row,
                           Preview preview, Apply apply)
        : group_name_(group_name),
          rule_id_(rule_id),
          fallback_row_(std::move(fallback_row)),
          preview_(std::move(preview)),
          apply_(std::move(apply)) {}

    std::string_view group_name() const override { return group_name_; }
    bool owns_rule(std::string_view rule_id) const override { return rule_id == rule_id_; }
    std::uint64_t rule_count() const override { return 1; }
    std::vector<RuleScanResult> fallback_rows() const override { return {fallback_row_()}; }
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override { return {preview_(input)}; }
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::delete_; }
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override {
        return apply_(selection, input);
    }

private:
    // Both string_views keep no copy, so the text they refer to must outlive the group.
    std::string_view group_name_;
    std::string_view rule_id_;
    FallbackRow fallback_row_;
    Preview preview_;
    Apply apply_;
};

}  // namespace sorrelbay::core::cleanup
