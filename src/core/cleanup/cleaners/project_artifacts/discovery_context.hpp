#pragma once

// What the project-artifact plan lends to every discovery step: its cancellation, its two
// progress callbacks and the request's exclusions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/cleanup/requests/exclusions.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr const char* kProjectArtifactsLogTarget = "sorrelbay_core::cleanup::cleaners::project_artifacts";

// The plan passes the mode as its index (0 to 3).
enum class ProjectRootMode : std::uint8_t { explicit_ = 0, standard = 1, deep = 2, selectedVolumes = 3 };

// "explicit", "standard", "deep", "selectedVolumes".
std::string_view project_root_mode_name(ProjectRootMode mode) noexcept;

struct ProjectDiscoveryContext {
    util::CancellationCheck cancellation;
    // Every marker file seen and every path the marker search reports.
    std::function<void(std::string_view path_text)> path_progress;
    // A marker search over one root completed with this many files seen.
    std::function<void(const std::filesystem::path& root, std::uint64_t file_count)> root_progress;
    // Both lists count as excluded.
    CleanupExclusions exclusions;

    bool cancelled() const { return cancellation && cancellation(); }
    void report_path(std::string_view path_text) const {
        if (path_progress) path_progress(path_text);
    }
    void report_root(const std::filesystem::path& root, std::uint64_t file_count) const {
        if (root_progress) root_progress(root, file_count);
    }
};

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
