#pragma once

// What the linux and windows marker searches share: the name tables, the counts, the callbacks,
// and the search's errors and log line in their fixed words. Each target only lists directories
// and tells the kinds of their entries.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "platform/project_markers.hpp"

namespace sorrelbay::platform {

class ProjectMarkerTally {
public:
    // The counts when a directory's listing starts.
    struct DirectoryStart {
        std::uint64_t files = 0;
        std::uint64_t directories = 0;
    };

    // `search` must outlive the tally.
    ProjectMarkerTally(const ProjectMarkerSearch& search, std::string_view strategy);

    bool cancelled() const;

    // Names are the entries' UTF-8 names as listed; the tables compare them with ASCII letters
    // lowered. A subdirectory of a directory at `depth` is counted; the answer is whether the
    // search enters it: within the depth limit, not hidden, not a skipped name.
    bool count_directory(std::string_view name, std::uint64_t depth);
    // A regular file is counted; the answer is whether its name marks a project.
    bool count_file(std::string_view name);
    // Hands a marker to the caller's callback; the callback's error stops the search.
    Result<void, ProjectMarkerError> hand_over_marker(const std::filesystem::path& marker);

    DirectoryStart start_directory() const;
    // A directory listed to its end: the visit callback gets what it held.
    void finish_directory(const std::filesystem::path& directory, DirectoryStart start) const;

    ProjectMarkerScan take_scan() { return std::move(scan_); }

private:
    const ProjectMarkerSearch& search_;
    std::unordered_set<std::string> names_;
    std::vector<std::string> suffixes_;
    std::unordered_set<std::string> skipped_;
    ProjectMarkerScan scan_;
};

ProjectMarkerError project_marker_search_cancelled();
// "unable to enumerate project scan root: " and the error.
ProjectMarkerError project_root_unreadable(const IoError& error);
// A directory below the root that could not be opened or listed is skipped with a debug line.
void log_project_marker_directory_skipped(std::int32_t native_code);

}  // namespace sorrelbay::platform
