// Which installed application a running process or a list of identifiers stands for, answered as
// that application's icon. Equally good matches that disagree on the icon answer nothing.

#include <unordered_set>

#include "core/applications/application_catalog.hpp"
#include "core/applications/running_process_index.hpp"
#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::applications {

namespace {

// True when any key of a equals any key of b; in use, each list comes from executable_name_keys
// and holds one or two keys.
bool keys_meet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const auto& key : a) {
        for (const auto& other : b) {
            if (key == other) return true;
        }
    }
    return false;
}

bool file_name_meets(const std::filesystem::path& path, const std::vector<std::string>& keys) {
    return keys_meet(executable_name_keys(util::path_text_lossy(path)), keys);
}

// The best quality seen so far, its icon, and whether an equal quality disagreed on the icon.
class BestMatch {
public:
    // A quality of 0 or less is ignored. A higher quality replaces the icon and clears ambiguity,
    // while an equal quality with another icon marks the match ambiguous. Example: offers (2, A),
    // (2, B), (3, C) end with C; offers (3, A), (3, B) end with nothing.
    void offer(int quality, const std::filesystem::path& icon) {
        if (quality <= 0) return;
        if (quality > quality_) {
            quality_ = quality;
            icon_ = icon;
            ambiguous_ = false;
        } else if (quality == quality_ && icon != icon_) {
            ambiguous_ = true;
        }
    }
    std::optional<std::filesystem::path> result() const {
        // Either nothing was offered above 0, or the best quality was claimed by two different
        // icons.
        if (quality_ == 0 || ambiguous_) return std::nullopt;
        return icon_;
    }

private:
    int quality_ = 0;
    std::filesystem::path icon_;
    bool ambiguous_ = false;
};

}  // namespace

std::optional<std::filesystem::path> find_application_by_executable_name(
    std::span<const InstalledApplication> applications, std::string_view process_name) {
    const auto keys = executable_name_keys(process_name);
    BestMatch best;
    for (const auto& application : applications) {
        // Applications without an icon cannot answer, so they are skipped before any matching.
        if (!application.icon_path) continue;
        int quality = 0;
        for (const auto& executable : application.executables) {
            if (file_name_meets(executable, keys)) {
                // Quality 3: one of the application's executables has a file name that shares a
                // key with the process name.
                quality = 3;
                break;
            }
        }
        // Quality 2, tried only without an executable match: the application's name, or the last
        // component of its install location, shares a key.
        if (quality == 0 && (keys_meet(executable_name_keys(application.name), keys) ||
                             (application.install_location && file_name_meets(*application.install_location, keys)))) {
            quality = 2;
        }
        best.offer(quality, *application.icon_path);
    }
    return best.result();
}

std::optional<std::filesystem::path> find_application_by_path(std::span<const InstalledApplication> applications,
                                                              std::string_view process_name,
                                                              const RunningProcessIndex& processes) {
    const auto keys = executable_name_keys(process_name);
    std::optional<std::filesystem::path> found;
    for (const auto& application : applications) {
        if (!application.icon_path) continue;
        bool matches = false;
        for (const auto& executable : application.executables) {
            // An executable counts only when its platform path key is among the running image
            // paths and its file name matches the process name.
            if (processes.image_path_keys.contains(platform::platform_path_key(executable)) &&
                file_name_meets(executable, keys)) {
                matches = true;
                break;
            }
        }
        if (!matches) continue;
        // No quality ranks apply here: the first match sets the icon, a match with the same icon
        // changes nothing, and a match with another icon ends the search with nothing.
        if (!found) {
            found = *application.icon_path;
        } else if (*found != *application.icon_path) {
            return std::nullopt;
        }
    }
    return found;
}

std::optional<std::filesystem::path> find_application_by_identifier(
    std::span<const InstalledApplication> applications, std::span<const std::string> identifiers) {
    std::unordered_set<std::string> wanted;
    // The wanted identifiers are normalised once up front, so each application's texts only need
    // their own normalisation.
    for (const auto& identifier : identifiers) wanted.insert(normalize_catalog_text(identifier));
    BestMatch best;
    for (const auto& application : applications) {
        if (!application.icon_path) continue;
        int quality = 0;
        // Quality 3 for the source key, 2 for any identifier, 1 for the name; lower levels are
        // checked only when the higher ones miss.
        if (wanted.contains(normalize_catalog_text(application.source_key))) {
            quality = 3;
        } else {
            for (const auto& identifier : application.identifiers) {
                if (wanted.contains(normalize_catalog_text(identifier))) {
                    quality = 2;
                    break;
                }
            }
            if (quality == 0 && wanted.contains(normalize_catalog_text(application.name))) quality = 1;
        }
        best.offer(quality, *application.icon_path);
    }
    return best.result();
}

std::optional<std::filesystem::path> find_application_icon(const ApplicationInventory& catalog,
                                                           std::string_view process_name,
                                                           std::span<const std::string> identifiers,
                                                           const RunningProcessIndex* processes) {
    // Without a process index the image-path step is skipped; each later step runs only when the
    // earlier one answered nothing, ambiguity included.
    if (processes != nullptr) {
        if (auto icon = find_application_by_path(catalog.applications, process_name, *processes)) return icon;
    }
    if (auto icon = find_application_by_executable_name(catalog.applications, process_name)) return icon;
    return find_application_by_identifier(catalog.applications, identifiers);
}

}  // namespace sorrelbay::core::applications
