/*
 * Builds a RunningProcessIndex from one process snapshot and answers name queries against it. Each
 * process name, and each ".app" component of an image path, is turned into executable name keys.
 * Lookups run the queried name through the same executable_name_keys, so a name counts as running
 * when it shares at least one key with some process. Capture wraps the platform snapshot and turns
 * its error into text, never returning a partial index.
 */
#include "core/applications/running_process_index.hpp"

#include <memory>

#include "core/applications/application_catalog.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/facade_paths.hpp"
#include "platform/facade_walks.hpp"

namespace sorrelbay::core::applications {

namespace {

void insert_keys(std::unordered_set<std::string>& set, std::string_view text) {
    // Each key goes into the set, so keys repeated across processes collapse into one entry.
    for (auto& key : executable_name_keys(text)) set.insert(std::move(key));
}

// An application bundle inside the image path names the program as well as the process does.
void insert_bundle_keys(std::unordered_set<std::string>& set, const std::filesystem::path& image_path) {
    for (const auto& component : image_path) {
        const std::string text = util::path_text_lossy(component);
        // The suffix test is case-insensitive, so "Foo.APP" matches, but the component keeps its
        // own casing when it is passed to executable_name_keys.
        if (util::ascii_lowercase(text).ends_with(".app")) insert_keys(set, text);
    }
}

}  // namespace

RunningProcessIndex build_running_process_index(const platform::ProcessSnapshot& snapshot) {
    RunningProcessIndex index;
    for (const auto& process : snapshot.processes) {
        // Every process contributes its name keys here, whether or not its image path is known.
        insert_keys(index.executable_names, process.name);
        // With an image path, the process adds a path key and bundle keys. Without one, its name
        // keys also go into the pathless set.
        if (process.image_path) {
            index.image_path_keys.insert(platform::platform_path_key(*process.image_path));
            insert_bundle_keys(index.executable_names, *process.image_path);
        } else {
            insert_keys(index.pathless_executable_names, process.name);
        }
    }
    // Counts every snapshot entry, including entries that added no new key.
    index.process_count = snapshot.processes.size();
    return index;
}

Result<RunningProcessIndex, std::string> capture_running_process_index(const util::CancellationCheck& cancellation) {
    auto snapshot = platform::platform_process_snapshot(&cancellation);
    if (!snapshot) return Unexpected(std::string(snapshot.error().text()));
    return build_running_process_index(*snapshot);
}

Result<RunningProcessIndex, std::string> capture_running_process_index_uncancellable() {
    const auto never = std::make_shared<const util::CancellationCheck>(util::never_cancelled());
    return capture_running_process_index(*never);
}

bool executable_name_in_process_index(const RunningProcessIndex& index, std::string_view name) {
    // Only executable_names is consulted; image_path_keys and the pathless set play no part in
    // this test.
    for (const auto& key : executable_name_keys(name)) {
        if (index.executable_names.contains(key)) return true;
    }
    return false;
}

std::vector<std::string> filter_running_executables(const RunningProcessIndex& index,
                                                    std::span<const std::string> names) {
    std::vector<std::string> running;
    for (const auto& name : names) {
        if (executable_name_in_process_index(index, name)) running.push_back(name);
    }
    return running;
}

}  // namespace sorrelbay::core::applications
