#pragma once

// The shape of a Windows path as UTF-8 text, read the way the system's path type reads it: its
// prefix form, its components, whether it is absolute or a local drive path, its file name and
// extension. Pure text functions; nothing here touches the file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core::windows_paths {

// In the order path component comparison puts them.
enum class PrefixForm : std::uint8_t {
    Verbatim,      // \\?\name
    VerbatimUnc,   // \\?\UNC\server\share
    VerbatimDisk,  // \\?\C:
    Device,        // \\.\name
    Unc,           // \\server\share
    Disk,          // C:
};

struct PathPrefix {
    PrefixForm form = PrefixForm::Disk;
    // The verbatim or device name, the UNC server, or the drive letter as written.
    std::string_view first;
    // The UNC share; empty for the other forms.
    std::string_view second;
    // Bytes of the path the prefix spans.
    std::size_t length = 0;
};

enum class ComponentKind : std::uint8_t { Prefix, Root, Current, Parent, Name };

struct PathComponent {
    ComponentKind kind = ComponentKind::Name;
    std::string_view text;  // the raw prefix for a Prefix, "\" or "/" for the Root
};

std::optional<PathPrefix> parse_path_prefix(std::string_view path);

// Prefix, root, then "." (only first in a relative path, or anywhere under a verbatim prefix),
// ".." and names. Both "\" and "/" separate, except under a verbatim prefix where only "\" does;
// empty parts are dropped.
std::vector<PathComponent> split_path_components(std::string_view path);

// A drive letter with a root separator, or a UNC, verbatim or device prefix.
bool is_absolute_path(std::string_view path);

// A path on a local drive: "C:\..." or "\\?\C:\...". UNC, device and other verbatim forms are not.
bool is_local_drive_path(std::string_view path);

// The last component when it is a name; none for a root, a bare prefix, "." or "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The text after the last dot of the file name; none without a file name, without a dot, or when
// the only dot leads the name (".profile"). A name ending in a dot has the empty extension.
std::optional<std::string_view> path_extension(std::string_view path);

// The base followed by the name, with one "\" between them unless the base is empty, ends with a
// separator or is a bare drive ("C:").
std::string join_path(std::string_view base, std::string_view name);

}  // namespace sorrelbay::core::windows_paths
