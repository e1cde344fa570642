#pragma once

// Path texts for output, logs and progress, and the overlap test of a path against path lists.

#include <filesystem>
#include <string>
#include <vector>

#include "base/bounded_text.hpp"

namespace sorrelbay::core {

inline constexpr std::size_t kDisplayPathTextLimit = util::kBoundedTextMaxCharacters;  // Unicode scalar values
using util::kTruncatedMarker;

// The display form of the platform's path identity (on windows the verbatim prefix removed).
std::filesystem::path display_path(const std::filesystem::path& path);

// The display form as text, cut to its first 8192 characters with "…[truncated]" appended when cut.
std::string display_path_text(const std::filesystem::path& path);

// Cuts valid UTF-8 text to its first `limit` scalar values, appending the marker when cut.
std::string cut_text_with_marker(std::string text, std::size_t limit = kDisplayPathTextLimit);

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
