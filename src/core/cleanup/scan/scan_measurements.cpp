/*
 * Merges what the scan workers measure into per-rule totals, source maps and empty-directory maps,
 * with every sum saturating. A file with one hard link is counted as soon as it is met. A file
 * with several links goes through the rule's LinkedFileMap, which counts its bytes once, under its
 * owning source, only when meet or absorb finds every link met. LinkedFileMap stores each source
 * path once, as a key of positions_, and keeps pointers to those keys in sources_, so table owners
 * are small positions rather than paths.
 */
#include "core/cleanup/scan/scan_measurements.hpp"

#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

void RuleScanTotals::add(const RuleScanTotals& other) noexcept {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(file_count, other.file_count);
    util::saturating_accumulate(skipped_count, other.skipped_count);
}

// An absent time changes nothing; otherwise the later time is kept, so merges in any order end
// with the newest.
void SourceTotals::note_modified(std::optional<std::uint64_t> modified_ms) noexcept {
    if (!modified_ms) return;
    if (!newest_modified_at_ms || *modified_ms > *newest_modified_at_ms) newest_modified_at_ms = modified_ms;
}

// Bytes and file counts sum, but the time goes through note_modified, keeping the newer rather
// than adding.
void SourceTotals::add(const SourceTotals& other) noexcept {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(file_count, other.file_count);
    note_modified(other.newest_modified_at_ms);
}

// Every vector gets rule_count elements, so each rule index below rule_count can be written
// directly; elapsed_ms starts at 0.
ScanMeasurements ScanMeasurements::zeroed(std::size_t rule_count) {
    ScanMeasurements m;
    m.totals.resize(rule_count);
    m.elapsed_ms.resize(rule_count, 0);
    m.sources.resize(rule_count);
    m.empty_directories.resize(rule_count);
    return m;
}

namespace {

// Both the rule's total and its source's entry grow; sources[source] creates a zeroed entry for a
// source met first here.
void add_counted_bytes(RuleScanTotals& totals, SourceMap& sources, const std::filesystem::path& source,
                       std::uint64_t size) {
    util::saturating_accumulate(totals.bytes, size);
    util::saturating_accumulate(sources[source].bytes, size);
}

}  // namespace

void add_file_bytes(TaskMaps& maps, std::uint64_t rule, const std::filesystem::path& source,
                    const platform::EntryIdentity& identity, std::uint64_t size, std::uint32_t links,
                    std::uint32_t seen) {
    // links of 0 or 1 count at once. Otherwise meet returns a value only when this sighting
    // completes the file, and the bytes then go to the owning source it names, which may differ
    // from `source`.
    if (links <= 1) {
        add_counted_bytes(maps.totals[rule], maps.sources[rule], source, size);
    } else if (const auto counted = maps.linked_files[rule].meet(identity, size, links, source, seen)) {
        add_counted_bytes(maps.totals[rule], maps.sources[rule], counted->source, counted->size);
    }
}

void add_partly_linked_files(TaskMaps& maps, std::uint64_t rule, platform::PartlyLinkedFiles&& files) {
    // Returning early keeps operator[] from creating an empty LinkedFileMap for the rule.
    if (files.empty()) return;
    maps.linked_files[rule].absorb(std::move(files), [&](const LinkedFileMap::Counted& counted) {
        add_counted_bytes(maps.totals[rule], maps.sources[rule], counted.source, counted.size);
    });
}

void merge_linked_files(LinkedFileMap& into, LinkedFileMap&& from, RuleScanTotals& totals, SourceMap& sources) {
    into.absorb(std::move(from), [&](const LinkedFileMap::Counted& counted) {
        add_counted_bytes(totals, sources, counted.source, counted.size);
    });
}

std::uint32_t LinkedFileMap::position_of(const std::filesystem::path& source) {
    // last_ skips the map lookup when consecutive calls name the same source.
    if (last_ < sources_.size() && sources_[last_]->native() == source.native()) return last_;
    // A new path gets the next position, sources_.size(); e.g. sources a, b, a give 0, 1, 0. The
    // key pointer stays valid because std::map nodes never move.
    auto [it, inserted] = positions_.try_emplace(source, static_cast<std::uint32_t>(sources_.size()));
    if (inserted) sources_.push_back(&it->first);
    last_ = it->second;
    return last_;
}

std::optional<LinkedFileMap::Counted> LinkedFileMap::meet(const platform::EntryIdentity& identity, std::uint64_t size,
                                                          std::uint32_t links, const std::filesystem::path& source,
                                                          std::uint32_t seen) {
    const std::uint32_t position = position_of(source);
    const auto* file = files_.meet(identity, size, links, position, seen,
                                   [this](std::uint32_t a, std::uint32_t b) { return source_less(a, b); });
    if (file == nullptr) return std::nullopt;
    return Counted{*sources_[file->owner], file->size};
}

void LinkedFileMap::absorb(LinkedFileMap&& other, const Count& count) {
    // The larger map stays: the smaller one's files move.
    if (other.files_.size() > files_.size()) std::swap(*this, other);
    // After a possible swap `other` holds the smaller table, whose owners are positions in
    // other.sources_.
    absorb(std::move(other.files_), other.sources_, count);
    // Resetting leaves `other` a fresh empty map rather than a half-moved one.
    other = LinkedFileMap{};
}

void LinkedFileMap::absorb(platform::PartlyLinkedFiles&& files, const Count& count) {
    std::vector<std::filesystem::path> entries;
    // release fills entries with the paths the table's owners index; the pointers below stay valid
    // while entries lives, through the absorb call.
    Table table = std::move(files).release(entries);
    std::vector<const std::filesystem::path*> sources;
    sources.reserve(entries.size());
    for (const auto& entry : entries) sources.push_back(&entry);
    absorb(std::move(table), sources, count);
}

void LinkedFileMap::absorb(Table&& table, const std::vector<const std::filesystem::path*>& sources,
                           const Count& count) {
    // ours maps each incoming position to this map's position, adding paths not yet here.
    std::vector<std::uint32_t> ours;
    ours.reserve(sources.size());
    bool same_positions = true;
    for (const auto* source : sources) {
        ours.push_back(position_of(*source));
        // Stays true only while incoming index i maps to i here; e.g. an empty map receiving x, y
        // gives 0, 1.
        same_positions = same_positions && ours.back() == ours.size() - 1;
    }
    const auto counted = [&](const auto& file) { count(Counted{*sources_[file.owner], file.size}); };
    // source_less makes the smaller path the owner; equal positions never compare less.
    const auto less = [this](std::uint32_t a, std::uint32_t b) { return source_less(a, b); };
    if (same_positions) {
        // The sources stand at the same positions here (always so in an empty map): the table is
        // taken over whole when it is the larger.
        files_.absorb(std::move(table), counted, less);
    } else {
        // Otherwise each incoming owner is translated through ours before merging.
        files_.absorb(std::move(table), counted, less, [&ours](std::uint32_t theirs) { return ours[theirs]; });
    }
}

void merge_source_map(SourceMap& into, const SourceMap& from) {
    for (const auto& [path, totals] : from) {
        // A new path copies its totals; an existing one sums through SourceTotals::add.
        auto [it, inserted] = into.try_emplace(path, totals);
        if (!inserted) it->second.add(totals);
    }
}

void merge_empty_directory_map(EmptyDirectoryMap& into, const EmptyDirectoryMap& from, RuleScanTotals& totals) {
    for (const auto& [path, identity] : from) {
        // A path already present is neither replaced nor counted as skipped.
        if (into.contains(path)) continue;
        if (into.size() < kEmptyDirectoryLimit) {
            into.emplace(path, identity);
        } else {
            util::saturating_accumulate(totals.skipped_count, 1);
        }
    }
}

}  // namespace sorrelbay::core::cleanup
