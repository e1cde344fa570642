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

namespace {

void add_counted_bytes(RuleScanTotals& totals, SourceMap& sources, const std::filesystem::path& source,
                       std::uint64_t size) {
    util::saturating_accumulate(totals.bytes, size);
    util::saturating_accumulate(sources[source].bytes, size);
}

}  // namespace

void add_file_bytes(TaskMaps& maps, std::uint64_t rule, const std::filesystem::path& source,
                    const platform::EntryIdentity& identity, std::uint64_t size, std::uint32_t links,
                    std::uint32_t seen) {
    if (links <= 1) {
        add_counted_bytes(maps.totals[rule], maps.sources[rule], source, size);
    } else if (const auto* file = maps.linked_files[rule].meet(identity, size, links, source, seen)) {
        add_counted_bytes(maps.totals[rule], maps.sources[rule], file->owner, file->size);
    }
}

void merge_linked_files(LinkedFileMap& into, LinkedFileMap&& from, RuleScanTotals& totals, SourceMap& sources) {
    into.absorb(std::move(from),
                [&](const LinkedFileMap::File& file) { add_counted_bytes(totals, sources, file.owner, file.size); });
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
