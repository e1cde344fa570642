/*
 * Wires the Rust toolchain cleaner into the special-cleaner registry. Each preview and apply looks
 * up rustup in the request's application catalog, then hands it, the project roots and the group's
 * services to the toolchain preview or cleanup.
 */
#include "core/cleanup/cleaners/rust_toolchains_group.hpp"

#include <array>

#include "core/applications/application_catalog.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/cleanup/contract/placeholder_rows.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

constexpr std::array<std::string_view, 2> kRustupNames{"rustup", "rustup.exe"};

// Reduces a project root index failure to its message, the error form the services are built with.
Result<std::vector<std::filesystem::path>, std::string> load_indexed_project_roots() {
    auto loaded = project_artifacts::load_project_root_index();
    if (!loaded) return Unexpected(std::move(loaded.error().message));
    return std::move(*loaded);
}

}  // namespace

RustupLookup rustup_lookup(const applications::ApplicationInventory* catalog) {
    const auto& tools = catalog_or_empty(catalog);
    RustupLookup lookup;
    lookup.executable = applications::find_tool_executable(tools, kRustupNames);
    lookup.inventory_complete = applications::catalog_tool_list_complete(tools);
    // The home directory is only looked up when the catalog lists rustup; without rustup,
    // home_exists stays false.
    lookup.home_exists = lookup.executable && rustup_home_exists();
    return lookup;
}

std::vector<RuleScanResult> RustToolchainGroup::fallback_rows() const {
    return {placeholder_row(std::string(kRustToolchainsRuleId), RuleCategory::development, RuleGroup::development)};
}

std::vector<RuleScanResult> RustToolchainGroup::preview(const CleanerGroupPreviewInput& input) const {
    // A missing cancellation check is replaced by one that never cancels, so the preview always
    // receives a callable check.
    return {preview_rust_toolchains(rustup_lookup(input.catalog), input.project_roots,
                                    input.cancellation ? input.cancellation : util::never_cancelled(),
                                    input.report_path, input.add_measured, services_)};
}

CleanupActionResult RustToolchainGroup::apply(std::string_view, const SourceFilter* selection,
                                              const SpecialCleanerDispatchInput& input) const {
    // The rule id is ignored because the group owns a single rule.
    return clean_rust_toolchains(rustup_lookup(input.catalog), input.project_roots, selection, input.dry_run,
                                 RustToolchainCancellation{input.cancel_flag, input.cancellation()}, services_);
}

const RustToolchainGroup& rust_toolchain_group() {
    // Built once on first use and shared by every caller afterwards.
    static const RustToolchainGroup group(system_rust_toolchain_services(load_indexed_project_roots));
    return group;
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
