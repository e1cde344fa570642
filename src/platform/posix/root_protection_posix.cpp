/*
 * Decides whether a cleanup root may be used by canonicalizing it and comparing it with the user's
 * protected places: the home directory with its other spellings and the XDG user content
 * directories. Home comes from an absolute HOME, else the password database; the content
 * directories come from user-dirs.dirs under XDG_CONFIG_HOME or ~/.config, each with its canonical
 * form added. The places are rebuilt on every check, and check_posix_cleanup_root does the
 * comparison itself.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/plain_file.hpp"
#include "platform/root_protection.hpp"

namespace sorrelbay::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUserDirsFileLimit = 64 * 1024;

std::optional<std::string> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An unset or relative value counts as absent, so a value such as "home/me" falls back to the
    // default.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

// HOME, else the password database.
Result<std::string, PlatformError> home_directory() {
    if (auto home = absolute_env("HOME")) return *home;
    // The passwd strings must fit in these 16384 bytes; a failed lookup, a missing entry or a
    // non-absolute pw_dir gives the error below.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir);
    }
    return Unexpected(PlatformError("user home directory is unavailable", PlatformErrorCode::InvalidPath));
}

// A user-dirs file that cannot be read as a plain file (missing, a FIFO, a device, oversized) is
// not a user-dirs file: the default places still hold. A link to one is followed, as dotfile
// managers link it.
std::string read_user_dirs_file(const fs::path& path) {
    auto text = read_plain_file_capped(path, kUserDirsFileLimit, FinalLink::Followed);
    if (!text) return {};
    return std::move(*text);
}

// The path and, when it differs, its canonical form.
std::vector<std::string> spellings(const std::string& path) {
    std::vector<std::string> out = {path};
    std::error_code ec;
    // Canonicalizing resolves links, so a path reached through a symbolic link is also known by
    // its real path; a path that can't be resolved keeps only its given spelling.
    const fs::path canonical = fs::canonical(path, ec);
    if (!ec && canonical.native() != path) out.push_back(canonical.native());
    return out;
}

PosixProtectedPlaces current_places() {
    PosixProtectedPlaces places{home_directory(), {}, {}};
    // Without a home there are no aliases or content directories; the failed home result stays in
    // places.
    if (!places.home) return places;
    const std::string& home = *places.home;
    for (const auto& alias : spellings(home)) {
        if (alias != home) places.home_aliases.push_back(alias);
    }
    const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(home + "/.config");
    // An unreadable file gives empty text, which is what parse_xdg_user_dirs then receives.
    const auto configured = parse_xdg_user_dirs(read_user_dirs_file(config / "user-dirs.dirs"), home);
    for (const auto& dir : xdg_user_content_dirs(configured, home)) {
        for (auto& spelling : spellings(dir)) places.user_content_dirs.push_back(std::move(spelling));
    }
    return places;
}

Result<void, PlatformError> check(const fs::path& root, CleanupRootKind kind) {
    if (contains_nul(root)) {
        return Unexpected(io_error_with_context(
            "canonicalize path", path_contains_nul_error()));
    }
    std::error_code ec;
    // The root is resolved before the comparison, so a root that links to home is judged as home,
    // and a root that doesn't exist fails here.
    const fs::path canonical = fs::canonical(root, ec);
    if (ec) return Unexpected(io_error_with_context("canonicalize path", IoError::from_os_code(ec.value())));
    return check_posix_cleanup_root(canonical.native(), current_places(), kind);
}

}  // namespace

Result<void, PlatformError> check_cleanup_root_protection(const fs::path& root) {
    return check(root, CleanupRootKind::Catalog);
}

Result<void, PlatformError> check_custom_cleanup_root_protection(const fs::path& root) {
    return check(root, CleanupRootKind::Custom);
}

std::vector<fs::path> default_user_content_folders(const fs::path& home) {
    std::vector<fs::path> out;
    for (const std::string& dir : xdg_user_content_dirs({}, home.native())) out.emplace_back(dir);
    return out;
}

}  // namespace sorrelbay::platform
