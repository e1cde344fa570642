/*
 * Turns a rule's source map into display samples, keeping only the largest ones up to
 * kSourceSampleLimit while recording how many existed before the cut.
 */
#include "core/cleanup/scan/source_samples.hpp"

#include <algorithm>

#include "core/shared/path_text.hpp"

namespace sorrelbay::core::cleanup {

SourceSampleSelection select_source_samples(const SourceMap& sources) {
    SourceSampleSelection out;
    out.samples.reserve(sources.size());
    for (const auto& [path, totals] : sources) {
        if (totals.bytes == 0 && totals.file_count == 0) continue;
        SourceSample sample;
        sample.path = display_path_text(path);
        sample.bytes = totals.bytes;
        sample.file_count = totals.file_count;
        sample.modified_at_ms = totals.newest_modified_at_ms;
        out.samples.push_back(std::move(sample));
    }
    // Counted after empty sources are dropped but before the cut.
    out.source_count = out.samples.size();
    std::stable_sort(out.samples.begin(), out.samples.end(), [](const SourceSample& a, const SourceSample& b) {
        // Example: sources of 5, 9 and 5 bytes at "/b" and "/a" sort as 9, then 5 "/a", then 5
        // "/b".
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.path < b.path;
    });
    if (out.samples.size() > kSourceSampleLimit) out.samples.resize(kSourceSampleLimit);
    out.sources_truncated = out.source_count > kSourceSampleLimit;
    return out;
}

}  // namespace sorrelbay::core::cleanup
