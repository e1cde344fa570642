/*
 * Builds the list of installed Rust toolchains that the cleaner may offer for removal. Installed
 * toolchains come from rustup. The default and active toolchains, rustup's overrides and the
 * channels pinned by the configured project roots become protected names, and any toolchain
 * matching one is skipped. The rest are measured through the services, reported through the
 * optional callbacks and sorted by size. A listing failure or cancellation returns an error
 * instead of a partial list.
 */
#include <algorithm>

#include "core/cleanup/cleaners/rust_toolchains.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

// A name is protected by an exact match, or by a protected text followed by a dash, so "stable"
// protects "stable-x86_64-unknown-linux-gnu" but not "stable2" or "stabl".
bool toolchain_name_is_protected(std::string_view name, const std::set<std::string>& protected_texts) {
    for (const auto& text : protected_texts) {
        if (name == text) return true;
        if (name.size() > text.size() && name.starts_with(text) && name[text.size()] == '-') return true;
    }
    return false;
}

Result<std::vector<RustToolchainCandidate>, RustToolchainListingFailure> collect_rust_toolchain_candidates(
    const platform::FileIdentity& rustup, const std::vector<std::string>& configured_roots,
    const util::CancellationCheck& cancellation, const MeasureStartCallback& measure_start,
    const MeasuredCallback& measured, const RustToolchainServices& services) {
    auto installed = list_installed_rust_toolchains(rustup, cancellation, services.run_command);
    if (!installed) return Unexpected(installed.error());

    std::set<std::string> protected_texts;
    for (const auto& toolchain : *installed) {
        if (toolchain.is_default || toolchain.is_active) protected_texts.insert(toolchain.name);
    }
    auto overrides = list_toolchain_overrides(rustup, cancellation, services.run_command);
    if (!overrides) return Unexpected(overrides.error());
    protected_texts.merge(*overrides);
    // Any failure to resolve project pins is reported as projectContextUnavailable, so no
    // toolchain is offered while a project's pin is unknown.
    auto pins = resolve_project_toolchain_channels(configured_roots, services.load_project_root_index);
    if (!pins) return Unexpected(RustToolchainListingFailure::projectContextUnavailable);
    protected_texts.merge(*pins);

    std::vector<RustToolchainCandidate> candidates;
    for (const auto& toolchain : *installed) {
        // Cancellation is checked once per toolchain, before its measurement, which walks a whole
        // directory tree.
        if (cancellation && cancellation()) return Unexpected(RustToolchainListingFailure::cancelled);
        // Protected toolchains are never measured.
        if (toolchain_name_is_protected(toolchain.name, protected_texts)) continue;
        if (measure_start) measure_start(toolchain.path);
        const DirectoryTreeMeasurement measurement =
            services.measure ? services.measure(toolchain.path) : DirectoryTreeMeasurement{0, 0, 1};
        if (measured) measured(toolchain.path, measurement.file_count, measurement.bytes);
        RustToolchainCandidate candidate;
        candidate.name = toolchain.name;
        candidate.path = toolchain.path;
        candidate.is_default = toolchain.is_default;
        candidate.is_active = toolchain.is_active;
        candidate.bytes = measurement.bytes;
        candidate.file_count = measurement.file_count;
        // Anything skipped during the walk leaves the toolchain listed with its size but not
        // removable.
        candidate.removable = measurement.skipped == 0;
        candidates.push_back(std::move(candidate));
    }
    // Largest first; equal sizes by name bytes, a prefix before its longer names.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RustToolchainCandidate& a, const RustToolchainCandidate& b) {
                         if (a.bytes != b.bytes) return a.bytes > b.bytes;
                         // Bytes are compared as unsigned, so UTF-8 bytes of 0x80 and above sort
                         // after ASCII even where char is signed.
                         return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(),
                                                             b.name.end(), [](char x, char y) {
                                                                 return static_cast<unsigned char>(x) <
                                                                        static_cast<unsigned char>(y);
                                                             });
                     });
    return candidates;
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
