#pragma once

// Finding the files that mark development projects below one scan root.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"

namespace sorrelbay::platform {

struct ProjectMarkerDirectoryVisit {
    std::filesystem::path path;
    std::uint64_t file_count = 0;
    std::uint64_t directory_count = 0;
};

// The marker callback answers nothing to go on, or the caller's error text to stop the search.
using ProjectMarkerCallback = std::function<Result<void, std::string>(const std::filesystem::path& marker)>;
using ProjectMarkerDirectoryCallback = std::function<void(const ProjectMarkerDirectoryVisit& visit)>;

inline constexpr std::uint64_t kDefaultProjectMarkerMaxDepth = 64;

struct ProjectMarkerSearch {
    std::filesystem::path root;
    std::vector<std::string> marker_names;
    std::vector<std::string> marker_suffixes;
    std::vector<std::string> skipped_directory_names;
    std::uint64_t max_depth = kDefaultProjectMarkerMaxDepth;
    util::CancellationCheck cancellation;
    ProjectMarkerDirectoryCallback on_directory;
    ProjectMarkerCallback on_marker;
};

struct ProjectMarkerScan {
    std::string strategy;
    std::uint64_t marker_count = 0;
    std::uint64_t file_count = 0;
    std::uint64_t directory_count = 0;
};

struct ProjectMarkerError {
    enum class Kind : std::uint8_t {
        Cancelled,
        RootUnreadable,
        Callback,
        // The platform has no fast search; the caller walks with its own fallback.
        Unavailable,
    };
    Kind kind = Kind::RootUnreadable;
    // RootUnreadable: "unable to enumerate project scan root: " + the error; Callback: the
    // callback's own error text, unchanged.
    std::string message;
};

using ProjectMarkerResult = Result<ProjectMarkerScan, ProjectMarkerError>;

ProjectMarkerResult find_project_markers(const ProjectMarkerSearch& search);

}  // namespace sorrelbay::platform
