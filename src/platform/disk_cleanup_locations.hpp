#pragma once

// The Windows locations of the Disk Cleanup engine as pure decisions over their inputs: the
// volume root derived from the Windows directory, and the probe for a previous Windows
// installation read through the deletion file system (never following a link).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

// "C:\" for a Windows directory on drive C (verbatim form included; a lower-case letter is raised),
// or one of the failure texts: "Windows system directory is not absolute", "... has no drive
// root", "... is not on a local drive". The Windows directory is given as UTF-8 text.
Result<std::string, std::string> system_volume_root_of(std::string_view windows_directory);

enum class WindowsOldState : std::uint8_t { Absent, Present, Unavailable };

struct WindowsOldProbe {
    WindowsOldState state = WindowsOldState::Unavailable;
    // None for Absent; "directoryPresent", "accessRestricted", "volumeUnavailable",
    // "unexpectedEntryType" or "probeFailed".
    std::string_view reason;
};

// Looks at "Windows.old" on the system volume without following a link. A volume root that is
// unknown (its failure text given) is "volumeUnavailable".
WindowsOldProbe probe_windows_old(const Result<std::string, std::string>& volume_root, DeletionFileSystem& fs);

// Whether the current process runs elevated, or the operating-system code that kept the answer.
struct ProcessElevation {
    bool elevated = false;
    std::optional<std::uint32_t> error_code;
};

}  // namespace sorrelbay::platform
