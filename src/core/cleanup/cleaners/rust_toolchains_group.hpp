#pragma once

// The Rust toolchain cleaner as a group of the special-cleaner registry: one rule, previewed and
// applied with the rustup that the application catalog lists and the request's project roots.

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

class RustToolchainGroup final : public SpecialCleanerGroup {
public:
    explicit RustToolchainGroup(RustToolchainServices services) : services_(std::move(services)) {}

    std::string_view group_name() const override { return "rustToolchains"; }
    bool owns_rule(std::string_view rule_id) const override { return rule_id == kRustToolchainsRuleId; }
    std::uint64_t rule_count() const override { return 1; }
    std::vector<RuleScanResult> fallback_rows() const override;
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::command; }
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override;

private:
    RustToolchainServices services_;
};

// rustup as the catalog lists it ("rustup", then "rustup.exe"), and whether its home exists; none
// is the empty catalog's answer.
RustupLookup rustup_lookup(const applications::ApplicationInventory* catalog);

// The group with the real command runner, measurement and project root index.
const RustToolchainGroup& rust_toolchain_group();

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
