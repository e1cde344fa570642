#pragma once

// The small files package managers leave behind, read with a byte limit: Steam's library list and
// application manifests (quoted key-value text), Scoop's JSON files, Chocolatey's package
// specifications and winget's export. Nothing here reports an error: a file that is missing,
// unreadable, too large or malformed reads as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_content.hpp"

namespace sorrelbay::platform {

inline constexpr std::uint64_t kPackageFileLimit = 2097152;   // 2 MiB
inline constexpr std::uint64_t kWingetExportLimit = 8388608;  // 8 MiB
inline constexpr std::size_t kSteamLibraryLimit = 10000;

// The bytes of the regular file at `path` (links followed, opened with read, write and delete
// sharing) when it holds at most `limit` bytes. A file reported larger is never read; one that
// grows past the limit while it is read gives nothing.
std::optional<std::string> read_package_file_bounded(const std::filesystem::path& path, std::uint64_t limit);

// The file's UTF-8 text (at most 2 MiB) decoded as one JSON document.
std::optional<util::json::JsonContent> read_package_json_bounded(const std::filesystem::path& path);

// The value on a line of quoted key-value text: the key is between the first two quotes, the value
// after the third up to the fourth quote (or the end of the line). The key matches with ASCII case
// ignored; the value is returned as written, escapes and all.
std::optional<std::string_view> vdf_line_value(std::string_view line, std::string_view key);

// The value of the first line (lines cut at "\n", one "\r" before it dropped) that carries the key.
std::optional<std::string_view> vdf_text_value(std::string_view text, std::string_view key);

struct SteamLibraryList {
    // The Steam root and every library "path", in path component order, without duplicates.
    std::vector<std::filesystem::path> paths;
    bool complete = false;
};

// The root alone and complete without a library file; the root alone and incomplete when the file
// cannot be read or is not UTF-8; incomplete as well when more than 10,000 paths were listed.
SteamLibraryList steam_library_folders(const std::filesystem::path& steam_root);

}  // namespace sorrelbay::platform
