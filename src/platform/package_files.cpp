/*
 * Reads package-manager files under a byte cap and pulls values out of Steam's quoted key-value
 * text. Every reader goes through read_package_file_bounded, and the JSON and library-list readers
 * also require valid UTF-8. The line walker feeds both the single-key lookup and the library scan.
 * steam_library_folders combines these to build a sorted, deduplicated and capped list of library
 * roots.
 */
#include "platform/package_files.hpp"

#include <limits>
#include <system_error>

#include "base/json/json_document.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/inventory_ordering.hpp"
#include "platform/plain_file.hpp"

namespace sorrelbay::platform {

namespace {

// Calls `visit` with each line; stops when it answers true.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    // The test is "<=" so that text ending in "\n" still yields a final empty line: "a\n" visits
    // "a" and then "".
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A '\r' is dropped only before a '\n', so a last line without a newline keeps any
        // trailing '\r'.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (visit(line)) return;
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace

std::optional<std::string> read_package_file_bounded(const std::filesystem::path& path, std::uint64_t limit) {
    // Clamps the 64-bit limit to size_t so that a build with a narrower size_t cannot wrap a large
    // limit into a small cap.
    const std::size_t cap = limit > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                                           : static_cast<std::size_t>(limit);
    auto read = read_plain_file_capped(path, cap, FinalLink::Followed);
    if (!read) return std::nullopt;
    return std::move(*read);
}

std::optional<util::json::JsonContent> read_package_json_bounded(const std::filesystem::path& path) {
    auto bytes = read_package_file_bounded(path, kPackageFileLimit);
    // The UTF-8 check comes before parsing, so the JSON parser only ever sees valid UTF-8 text.
    if (!bytes || !util::is_valid_utf8(*bytes)) return std::nullopt;
    auto value = util::json::parse_json_value(*bytes);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<std::string_view> vdf_line_value(std::string_view line, std::string_view key) {
    const std::size_t first = line.find('"');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find('"', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::size_t third = line.find('"', second + 1);
    if (third == std::string_view::npos) return std::nullopt;
    // The length is compared first, so the case-insensitive compare only runs on keys of equal
    // size.
    const std::string_view found_key = line.substr(first + 1, second - first - 1);
    if (found_key.size() != key.size() || !util::ascii_equals_ignore_case(found_key, key)) return std::nullopt;
    const std::size_t fourth = line.find('"', third + 1);
    // With no fourth quote, the value runs to the end of the line: for `"path" "D:\x` it is
    // `D:\x`.
    return line.substr(third + 1, fourth == std::string_view::npos ? std::string_view::npos : fourth - third - 1);
}

std::optional<std::string_view> vdf_text_value(std::string_view text, std::string_view key) {
    std::optional<std::string_view> found;
    for_each_line(text, [&](std::string_view line) {
        found = vdf_line_value(line, key);
        // The walk stops at the first line whose key matches, even when that line's value is
        // empty.
        return found.has_value();
    });
    return found;
}

SteamLibraryList steam_library_folders(const std::filesystem::path& steam_root) {
    SteamLibraryList list;
    // The root goes in first, so it is listed even when the library file is missing or unreadable.
    list.paths.push_back(steam_root);
    const std::filesystem::path library_file = steam_root / "steamapps" / "libraryfolders.vdf";
    std::error_code error;
    if (!std::filesystem::is_regular_file(library_file, error)) {
        list.complete = true;
        return list;
    }
    const auto bytes = read_package_file_bounded(library_file, kPackageFileLimit);
    // Returns with `complete` still false, its default, holding only the root.
    if (!bytes || !util::is_valid_utf8(*bytes)) return list;
    for_each_line(*bytes, [&](std::string_view line) {
        if (const auto value = vdf_line_value(line, "path")) {
            std::string folder;
            // Each doubled backslash becomes one, so `D:\\Games` in the file gives `D:\Games`. A
            // single backslash and every other sequence are copied as they are.
            for (std::size_t i = 0; i < value->size(); ++i) {
                folder.push_back((*value)[i]);
                if ((*value)[i] == '\\' && i + 1 < value->size() && (*value)[i + 1] == '\\') ++i;
            }
            list.paths.push_back(util::path_from_utf8(folder));
        }
        return false;
    });
    // Sorting can move the root away from the first position before duplicates are removed.
    sort_paths(list.paths);
    dedup_paths(list.paths);
    list.complete = list.paths.size() <= kSteamLibraryLimit;
    // Only the first 10,000 paths in sorted order are kept, so the root itself can be cut when
    // more than 10,000 sort ahead of it.
    if (!list.complete) list.paths.resize(kSteamLibraryLimit);
    return list;
}

}  // namespace sorrelbay::platform
