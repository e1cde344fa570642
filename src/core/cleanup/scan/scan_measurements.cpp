#include "core/cleanup/scan/scan_measurements.hpp"

#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

void RuleScanTotals::add(const RuleScanTotals& other) noexcept {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(file_count, other.file_count);
    util::saturating_accumulate(skipped_count, other.skipped_count);
}

void SourceTotals::note_modified(std::optional<std::uint64_t> modified_ms) noexcept {
    if (!modified_ms) return;
    if (!newest_modified_at_ms || *modified_ms > *newest_modified_at_ms) newest_modified_at_ms = modified_ms;
}

void SourceTotals::add(const SourceTotals& other) noexcept {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(file_count, other.file_count);
    note_modified(other.newest_modified_at_ms);
}

ScanMeasurements ScanMeasurements::zeroed(std::size_t rule_count) {
    ScanMeasurements m;
    m.totals.resize(rule_count);
    m.elapsed_ms.resize(rule_count, 0);
    m.sources.resize(rule_count);
    m.empty_directories.resize(rule_count);
    return m;
}

void merge_source_map(SourceMap& into, const SourceMap& from) {
    for (const auto& [path, totals] : from) {
        auto [it, inserted] = into.try_emplace(path, totals);
        if (!inserted) it->second.add(totals);
    }
}

void merge_empty_directory_map(EmptyDirectoryMap& into, const EmptyDirectoryMap& from, RuleScanTotals& totals) {
    for (const auto& [path, identity] : from) {
        if (into.contains(path)) continue;
        if (into.size() < kEmptyDirectoryLimit) {
            into.emplace(path, identity);
        } else {
            util::saturating_accumulate(totals.skipped_count, 1);
        }
    }
}

}  // namespace sorrelbay::core::cleanup
