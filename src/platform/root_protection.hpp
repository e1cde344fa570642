#pragma once

// Cleanup root protection: whether a root may be touched at all. The decisions are pure functions
// over the canonical root and a record of the protected places, so both targets test the rules of
// both with stand-in folders; each target fills the record from its system and canonicalises the
// root itself.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/windows_path_identity.hpp"
#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform {

inline constexpr std::string_view kRootIsVolumeRoot = "cleanup root is a volume root";
inline constexpr std::string_view kRootIsSystemProtected = "cleanup root is system protected";
inline constexpr std::string_view kRootContainsUserContent = "cleanup root contains user content";
inline constexpr std::string_view kRootIsApplicationInstallation =
    "cleanup root is an application installation directory";

enum class CleanupRootKind : std::uint8_t {
    Catalog,  // roots of the declarative catalog rules
    Custom,   // roots of user-defined custom rules
};

// ---- windows ----

// The Windows folders the check needs, each with the failure of its lookup. A failed lookup is
// reported only when the check reaches it.
struct WindowsProtectedPlaces {
    std::u16string system_drive_root;
    Result<std::u16string, PlatformError> windows_directory;
    Result<std::vector<std::u16string>, PlatformError> program_files;  // one or two entries
    Result<std::u16string, PlatformError> profile;
};

// The user content folder names below the profile, in the order they are tested.
const std::vector<std::u16string>& windows_user_content_folder_names();

Result<void, PlatformError> check_windows_cleanup_root(std::u16string_view canonical_root,
                                                       const WindowsProtectedPlaces& places, CleanupRootKind kind,
                                                       const core::windows_paths::FinalPathResolver& resolver = {});

// ---- linux ----

struct PosixProtectedPlaces {
    Result<std::string, PlatformError> home;  // failure: no home directory could be found
    // Other spellings of the home directory (its canonical form); each is protected like home.
    std::vector<std::string> home_aliases;
    // The XDG user directories (Documents, Desktop, ...), each in every spelling known.
    std::vector<std::string> user_content_dirs;
};

// The system directories refused on linux, besides every top-level directory named lib*.
const std::vector<std::string>& posix_system_directories();

Result<void, PlatformError> check_posix_cleanup_root(std::string_view canonical_root,
                                                     const PosixProtectedPlaces& places, CleanupRootKind kind);

// The XDG user directories of a user-dirs.dirs file: variable name -> absolute path, "$HOME"
// expanded. Entries that are not absolute after expansion are dropped.
std::map<std::string, std::string> parse_xdg_user_dirs(std::string_view text, std::string_view home);

// The user directories protected on linux: each one where the file puts it, or at its default
// place below home when the file does not name it. A directory set to home itself is switched off
// and protects nothing more; one set to "/" is ignored rather than refusing every root.
std::vector<std::string> xdg_user_content_dirs(const std::map<std::string, std::string>& configured,
                                               std::string_view home);

}  // namespace sorrelbay::platform
