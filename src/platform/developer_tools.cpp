/*
 * Finds named programs on the search path and pins each one it finds by its file identity. PATH
 * and, on Windows, PATHEXT are read once into a DeveloperToolSearch. capture_developer_tools then
 * walks those directories in order, expands each name into candidate files, and keeps the first
 * candidate that is a startable regular file whose identity can be captured. Names are matched in
 * ASCII case-insensitively, and a name whose candidates were all rejected and never found
 * elsewhere marks the inventory incomplete.
 */
#include "platform/developer_tools.hpp"

#include <set>

#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/environment_paths.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kDeveloperToolsLogTarget = "sorrelbay_platform::inventory";

using NativeString = std::filesystem::path::string_type;
using NativeChar = std::filesystem::path::value_type;

// Walks the text once and starts a new entry at each unquoted separator. With quotes on, each '"'
// toggles quoting and is dropped, so "C:\a;b";D: gives C:\a;b and D:. The last entry is always
// pushed, so an empty text yields one empty entry and a trailing separator yields a trailing empty
// entry.
std::vector<std::filesystem::path> split_native(const NativeString& text, NativeChar separator, bool quotes) {
    std::vector<std::filesystem::path> entries;
    NativeString current;
    bool quoted = false;
    for (const NativeChar c : text) {
        if (quotes && c == NativeChar('"')) {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            entries.emplace_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    entries.emplace_back(std::move(current));
    return entries;
}

// Builds the path from a u8string so the bytes are read as UTF-8 rather than in the narrow native
// encoding.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Looks only at the part after the last slash of either kind, and a leading dot does not count:
// ".profile" has no extension, while "tool.exe" has one.
bool has_extension(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    return dot != std::string_view::npos && dot != 0;
}

// A candidate is passed over silently unless it is a file a search would start: a regular file
// (links followed), and on POSIX one with an execute bit, as the shell's own lookup requires.
bool is_candidate_program(const std::filesystem::path& candidate) {
#if defined(_WIN32)
    std::error_code error;
    return std::filesystem::is_regular_file(candidate, error);
#else
    return is_startable_program(candidate);
#endif
}

}  // namespace

std::vector<std::filesystem::path> split_windows_search_path(const std::filesystem::path& value) {
    return split_native(value.native(), NativeChar(';'), true);
}

std::vector<std::filesystem::path> split_posix_search_path(const std::filesystem::path& value) {
    return split_native(value.native(), NativeChar(':'), false);
}

std::vector<std::filesystem::path> developer_tool_candidates(const std::filesystem::path& directory,
                                                            std::string_view name,
                                                            const std::optional<std::string>& extensions) {
    const std::filesystem::path name_path = utf8_path(name);
    // A name that already has an extension, or a POSIX search with no extension list, is tried
    // exactly as written.
    if (has_extension(name) || !extensions) return {directory / name_path};
    std::vector<std::filesystem::path> candidates;
    std::size_t start = 0;
    // Each piece runs from start up to the next ';' or the end of the list. The <= lets the piece
    // after the last ';' be read, and end > start skips empty pieces: ".EXE;;.CMD" with name "go"
    // yields go.EXE and go.CMD.
    while (start <= extensions->size()) {
        std::size_t end = extensions->find(';', start);
        if (end == std::string::npos) end = extensions->size();
        if (end > start) {
            std::filesystem::path candidate = directory / name_path;
            // += appends the extension to the file name itself instead of adding a new path
            // component.
            candidate += utf8_path(std::string_view(*extensions).substr(start, end - start));
            candidates.push_back(std::move(candidate));
        }
        start = end + 1;
    }
    return candidates;
}

DeveloperToolSearch current_developer_tool_search() {
    DeveloperToolSearch search;
    const auto path = read_environment_path("PATH");
    // With no PATH, path_present stays false, which capture treats as nothing to search.
    if (!path) return search;
    search.path_present = true;
#if defined(_WIN32)
    search.directories = split_windows_search_path(*path);
    const auto extensions = read_environment_path("PATHEXT");
    // A PATHEXT that is present but empty is kept as given, so a name without an extension then
    // has no candidates.
    search.extensions = extensions ? util::path_text_lossy(*extensions) : std::string(kDefaultExecutableExtensions);
#else
    search.directories = split_posix_search_path(*path);
#endif
    return search;
}

DeveloperToolInventory capture_developer_tools(std::span<const std::string> names) {
    return capture_developer_tools(names, current_developer_tool_search());
}

DeveloperToolInventory capture_developer_tools(std::span<const std::string> names, const DeveloperToolSearch& search) {
    DeveloperToolInventory inventory;
    if (!search.path_present) return inventory;
    std::set<std::string> found;
    std::set<std::string> rejected;
    for (const auto& directory : search.directories) {
        for (const auto& name : names) {
            // The lowercase key makes "Git.exe" and "git.exe" one tool; once it is found, later
            // directories skip it, so the first directory wins.
            const std::string key = util::ascii_lowercase(name);
            if (found.contains(key)) continue;
            for (const auto& candidate : developer_tool_candidates(directory, name, search.extensions)) {
                if (!is_candidate_program(candidate)) continue;
                auto identity = capture_file_identity(candidate);
                // A candidate that passes the file test but cannot be pinned is logged and
                // recorded as rejected, and the search moves on to the name's next candidate.
                if (!identity) {
                    SORRELBAY_LOG(log::Level::Warn, kDeveloperToolsLogTarget,
                                  log::Event("tool_inventory_candidate_rejected")
                                      .field("tool_name", name)
                                      .raw("reason", "invalidExecutable")
                                      .text());
                    rejected.insert(key);
                    continue;
                }
                inventory.tools.push_back(DeveloperTool{name, std::move(*identity)});
                found.insert(key);
                // Finding the name in a later directory clears an earlier rejection, so the
                // inventory is incomplete only when a rejected name is never found.
                rejected.erase(key);
                break;
            }
        }
    }
    inventory.complete = rejected.empty();
    return inventory;
}

std::optional<PinnedExecutable> resolve_git_executable() {
#if defined(_WIN32)
    static const std::string kGit = "git.exe";
#else
    static const std::string kGit = "git";
#endif
    // Uses the process's own PATH (and PATHEXT on Windows), so the result follows the current
    // environment.
    auto inventory = capture_developer_tools(std::span<const std::string>(&kGit, 1));
    if (inventory.tools.empty()) return std::nullopt;
    return std::move(inventory.tools.front().executable);
}

std::span<const std::string> inventory_developer_tool_names() {
#if defined(_WIN32)
    static const std::vector<std::string> kNames{"cargo.exe", "conda.exe",  "docker.exe", "dotnet.exe",
                                                 "go.exe",    "java.exe",   "node.exe",   "npm.cmd",
                                                 "pnpm.cmd",  "python.exe", "rustc.exe",  "rustup.exe"};
#else
    static const std::vector<std::string> kNames{"cargo", "conda", "docker", "dotnet", "go",    "java",
                                                 "node",  "npm",   "pnpm",   "python", "rustc", "rustup"};
#endif
    return kNames;
}

}  // namespace sorrelbay::platform
