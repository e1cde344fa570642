/*
 * Holds the rules and counters shared by a project marker walk. Marker names, suffixes and skipped
 * directory names are lowercased once at construction, and every listed name is lowercased before
 * matching, so matching ignores ASCII case. The walker calls count_directory and count_file for
 * each entry, hand_over_marker for each match, and start_directory and finish_directory around
 * each listing to report per-directory counts. Every counter saturates instead of wrapping.
 */
#include "platform/project_marker_tally.hpp"

#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "platform/build_target.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kProjectMarkersLogTarget = kWindowsTarget ? "sorrelbay_platform::windows::project_markers"
                                                  : "sorrelbay_platform::posix::project_markers";

std::unordered_set<std::string> lowercase_set(const std::vector<std::string>& texts) {
    std::unordered_set<std::string> out;
    for (const auto& text : texts) out.insert(util::ascii_lowercase(text));
    return out;
}

std::vector<std::string> lowercase_list(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(util::ascii_lowercase(text));
    return out;
}

}  // namespace

ProjectMarkerTally::ProjectMarkerTally(const ProjectMarkerSearch& search, std::string_view strategy)
    : search_(search), names_(lowercase_set(search.marker_names)), suffixes_(lowercase_list(search.marker_suffixes)),
      skipped_(lowercase_set(search.skipped_directory_names)) {
    scan_.strategy = strategy;
}

bool ProjectMarkerTally::cancelled() const { return search_.cancellation && search_.cancellation(); }

bool ProjectMarkerTally::count_directory(std::string_view name, std::uint64_t depth) {
    scan_.directory_count = saturating_add(scan_.directory_count, 1);
    const std::string lowered = util::ascii_lowercase(name);
    // The directory is counted whether or not it is entered; depth is its parent's tag, so with
    // max_depth 2 children of depth-0 and depth-1 directories are entered but not those of depth-2
    // ones, and dot-names never are.
    return depth < search_.max_depth && lowered[0] != '.' && !skipped_.contains(lowered);
}

bool ProjectMarkerTally::count_file(std::string_view name) {
    scan_.file_count = saturating_add(scan_.file_count, 1);
    const std::string lowered = util::ascii_lowercase(name);
    // An exact name match is tried first, then each suffix in the order given, so a suffix ".txt"
    // matches "NOTES.TXT".
    if (names_.contains(lowered)) return true;
    for (const auto& suffix : suffixes_) {
        if (lowered.ends_with(suffix)) return true;
    }
    return false;
}

Result<void, ProjectMarkerError> ProjectMarkerTally::hand_over_marker(const std::filesystem::path& marker) {
    // Without a callback the marker is only counted; a callback error is returned as a Callback
    // error and the marker is left uncounted.
    if (search_.on_marker) {
        auto answer = search_.on_marker(marker);
        if (!answer) return Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::Callback, std::move(answer).error()});
    }
    scan_.marker_count = saturating_add(scan_.marker_count, 1);
    return {};
}

ProjectMarkerTally::DirectoryStart ProjectMarkerTally::start_directory() const {
    return {scan_.file_count, scan_.directory_count};
}

void ProjectMarkerTally::finish_directory(const std::filesystem::path& directory, DirectoryStart start) const {
    if (!search_.on_directory) return;
    // The counts are differences from the snapshot taken at start, so only this directory's own
    // entries are reported even though the whole walk shares one set of counters.
    search_.on_directory(ProjectMarkerDirectoryVisit{directory, scan_.file_count - start.files,
                                                     scan_.directory_count - start.directories});
}

ProjectMarkerError project_marker_search_cancelled() { return {ProjectMarkerError::Kind::Cancelled, {}}; }

ProjectMarkerError project_root_unreadable(const IoError& error) {
    return {ProjectMarkerError::Kind::RootUnreadable, "unable to enumerate project scan root: " + error.display()};
}

void log_project_marker_directory_skipped(std::int32_t native_code) {
    // Logged at debug level, with the native code turned into an error kind name and a text form
    // of the code.
    SORRELBAY_LOG(log::Level::Debug, kProjectMarkersLogTarget,
                  log::Event("project_marker_directory_skipped")
                      .raw("platform", kWindowsTarget ? "windows" : "linux")
                      .raw("error_kind", io_error_kind_name(io_error_kind_from_native_code(native_code)))
                      .raw("os_error", optional_os_code_text(native_code))
                      .text());
}

}  // namespace sorrelbay::platform
