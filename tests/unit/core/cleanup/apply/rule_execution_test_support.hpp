#pragma once

// Rules, plans and a sandboxed rule root for the tests of rule execution.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/cleanup/apply/rule_execution.hpp"
#include "platform/path_metadata.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::test {

// Every entry below a directory, as relative generic paths.
inline std::set<std::string> tree_of(const std::filesystem::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator's paths start with the directory's own spelling.
        const auto& native = it->path().native();
        out.insert(std::filesystem::path(native.substr(dir.native().size() + 1)).generic_string());
    }
    return out;
}

// Whether a deletion staging directory is left anywhere below a directory.
inline bool staging_left_below(const std::filesystem::path& dir) {
    for (const auto& entry : tree_of(dir)) {
        const std::string name = std::filesystem::path(entry).filename().string();
        if (name.rfind(".sorrelbay-delete-", 0) == 0) return true;
    }
    return false;
}

inline core::cleanup::rules::CompiledMatcher matcher_of(core::cleanup::rules::CompiledMatcherKind kind,
                                                        std::vector<std::string> values = {},
                                                        std::uint64_t number = 0) {
    core::cleanup::rules::CompiledMatcher matcher;
    matcher.kind = kind;
    matcher.values = std::move(values);
    matcher.number = number;
    return matcher;
}

inline core::cleanup::rules::CompiledMatcher extension_matcher(std::string extension) {
    return matcher_of(core::cleanup::rules::CompiledMatcherKind::ExtensionIn, {std::move(extension)});
}

inline core::cleanup::rules::CompiledCleanupRule rule_of(std::string id, std::vector<std::filesystem::path> roots,
                                                         core::cleanup::rules::CompiledMatcher matcher = {}) {
    core::cleanup::rules::CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.roots = std::move(roots);
    rule.matcher = std::move(matcher);
    rule.category = core::cleanup::rules::CleanupRuleCategory::System;
    return rule;
}

inline core::cleanup::rules::ScanPlan plan_of(std::vector<core::cleanup::rules::CompiledCleanupRule> rules) {
    std::vector<bool> applies(rules.size(), true);
    auto plan = core::cleanup::rules::compile_scan_plan(std::move(rules), applies, {});
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : core::cleanup::rules::ScanPlan{};
}

// How a rule deletes: entry by entry (a matcher other than all), a whole top-level directory in
// one pass (all, owning its root), or the whole root at once.
struct DeletionWay {
    const char* name;
    core::cleanup::rules::CompiledMatcher matcher;
    bool whole_root;
};

inline const DeletionWay kDeletionWays[] = {
    {"entry by entry", extension_matcher("tmp"), false},
    {"whole directory", matcher_of(core::cleanup::rules::CompiledMatcherKind::All), false},
    {"whole root", matcher_of(core::cleanup::rules::CompiledMatcherKind::All), true},
};

inline core::cleanup::rules::ScanPlan plan_for(const DeletionWay& way, const std::filesystem::path& root) {
    auto rule = rule_of("test.way", {root}, way.matcher);
    if (way.whole_root) rule.execution_kind = core::cleanup::rules::CleanupExecutionKind::DeleteWholeRoot;
    return plan_of({rule});
}

// A sandbox directory with the canonical rule root "cache" and a place outside it.
struct RuleFixture {
    TempDir dir;
    std::filesystem::path base = *platform::canonicalize_path(dir.path());
    std::filesystem::path root = base / "cache";
    std::filesystem::path outside = base / "outside";
    std::atomic<bool> cancelled{false};
    core::cleanup::RuleExecutionContext context;
    core::cleanup::CleanupExclusions exclusions;

    RuleFixture() {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
        context.operation_cancelled = [this] { return cancelled.load(); };
    }

    core::cleanup::CleanupActionResult run(const core::cleanup::rules::ScanPlan& plan, std::uint64_t index = 0,
                                           std::optional<std::uint64_t> expected = std::nullopt,
                                           const core::cleanup::ItemProgressCallback& progress = {}) {
        context.plan = &plan;
        return core::cleanup::execute_cleanup_rule(plan.rules[index], index, expected, context, exclusions, progress);
    }
};

}  // namespace sorrelbay::test
