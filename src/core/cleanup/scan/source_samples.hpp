#pragma once

// The sources a scan row shows: the largest first, at most 256, with the count before the cut.

#include <cstdint>
#include <vector>

#include "core/cleanup/contract/scan_result.hpp"
#include "core/cleanup/scan/scan_measurements.hpp"

namespace sorrelbay::core::cleanup {

struct SourceSampleSelection {
    std::vector<SourceSample> samples;
    std::uint64_t source_count = 0;  // sources with bytes or files, before the cut
    bool sources_truncated = false;
};

// Sources with neither bytes nor files are dropped; the rest sort by bytes descending, then by
// display path in byte order.
SourceSampleSelection select_source_samples(const SourceMap& sources);

}  // namespace sorrelbay::core::cleanup
