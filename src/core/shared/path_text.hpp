#pragma once

// Path texts for output, logs and progress, and the overlap test of a path against path lists.

#include <filesystem>
#include <string>
#include <vector>

namespace sorrelbay::core {

// The platform's display form of the path (on windows the verbatim prefix removed) as text, cut to
// its first 8192 characters with "…[truncated]" appended when cut.
std::string display_path_text(const std::filesystem::path& path);

// True when some path of the first list, then of the second, overlaps the probe: the probe lies
// within it or it lies within the probe.
bool chained_paths_overlap_any(const std::filesystem::path& probe, const std::vector<std::filesystem::path>& first,
                               const std::vector<std::filesystem::path>& second);

// The overlap test over a record holding `roots` and `derived_roots` (the cleanup exclusions).
template <typename Record>
bool path_overlaps_listed_paths(const Record& record, const std::filesystem::path& probe) {
    return chained_paths_overlap_any(probe, record.roots, record.derived_roots);
}

}  // namespace sorrelbay::core
