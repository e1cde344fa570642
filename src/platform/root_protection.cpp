/*
 * Decides whether a canonical cleanup root may be touched, and refuses it with one of the fixed
 * messages under PlatformErrorCode::InvalidPath. Both checks go in the same order: volume root,
 * then system places, then the user's profile or home. At that last step, catalog roots are
 * refused inside user content folders and custom roots inside the per-user program folder. A
 * lookup failure in the places record is returned only when a check reaches it. The XDG helpers
 * turn a user-dirs.dirs file into the linux list of user content directories.
 */
#include "platform/root_protection.hpp"

#include <array>

#include "base/posix_path_key.hpp"

namespace sorrelbay::platform {

namespace wp = core::windows_paths;

namespace {

PlatformError refusal(std::string_view message) {
    return PlatformError(std::string(message), PlatformErrorCode::InvalidPath);
}

// A backslash is added only when the base is not empty and lacks a trailing separator of either
// kind, so C:\Users\a and Desktop give C:\Users\a\Desktop.
std::u16string join_windows(std::u16string_view base, std::u16string_view name) {
    std::u16string out(base);
    if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out.push_back(u'\\');
    out += name;
    return out;
}

std::string join_posix(std::string_view base, std::string_view name) {
    std::string out(base);
    // A slash is added unless the base already ends in one, so /home/a and .local/bin give
    // /home/a/.local/bin.
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += name;
    return out;
}

}  // namespace

const std::vector<std::u16string>& windows_user_content_folder_names() {
    static const std::vector<std::u16string> names = {
        u"Desktop", u"Documents", u"Downloads", u"Pictures", u"Videos", u"Music", u"OneDrive", u"Saved Games",
    };
    return names;
}

Result<void, PlatformError> check_windows_cleanup_root(std::u16string_view canonical_root,
                                                       const WindowsProtectedPlaces& places, CleanupRootKind kind,
                                                       const wp::FinalPathResolver& resolver) {
    // A root with no parent, or one matching the system drive root, is refused before any lookup
    // result is read. So a volume root is refused even when every lookup failed.
    if (!wp::path_has_parent(canonical_root)) return Unexpected(refusal(kRootIsVolumeRoot));
    if (wp::path_keys_equal(canonical_root, places.system_drive_root, resolver)) {
        return Unexpected(refusal(kRootIsVolumeRoot));
    }
    if (!places.windows_directory) return Unexpected(places.windows_directory.error());
    if (!places.program_files) return Unexpected(places.program_files.error());
    if (wp::path_key_is_within(canonical_root, *places.windows_directory, resolver)) {
        return Unexpected(refusal(kRootIsSystemProtected));
    }
    for (const auto& folder : *places.program_files) {
        if (wp::path_key_is_within(canonical_root, folder, resolver)) {
            return Unexpected(refusal(kRootIsSystemProtected));
        }
    }
    // Both kinds need the profile, so its lookup failure is returned before the kind is looked at.
    if (!places.profile) return Unexpected(places.profile.error());
    if (kind == CleanupRootKind::Catalog) {
        for (const auto& name : windows_user_content_folder_names()) {
            if (wp::path_key_is_within(canonical_root, join_windows(*places.profile, name), resolver)) {
                return Unexpected(refusal(kRootContainsUserContent));
            }
        }
    } else if (wp::path_key_is_within(canonical_root, join_windows(*places.profile, u"AppData/Local/Programs"),
                                      resolver)) {
        return Unexpected(refusal(kRootIsApplicationInstallation));
    }
    return {};
}

const std::vector<std::string>& posix_system_directories() {
    static const std::vector<std::string> dirs = {
        "/usr", "/etc", "/bin", "/sbin", "/boot", "/var/lib", "/opt", "/srv",
    };
    return dirs;
}

Result<void, PlatformError> check_posix_cleanup_root(std::string_view canonical_root,
                                                     const PosixProtectedPlaces& places, CleanupRootKind kind) {
    // The root is reduced to its path key once, and "/" is refused before anything else.
    const std::string root = posix_path_key(canonical_root);
    if (root == "/") return Unexpected(refusal(kRootIsVolumeRoot));

    for (const auto& dir : posix_system_directories()) {
        if (posix_key_is_within(root, dir)) return Unexpected(refusal(kRootIsSystemProtected));
    }
    // /lib, /lib32, /lib64, /libx32, ...
    const std::size_t second_slash = root.find('/', 1);
    // This takes the first path component. For /lib64/x the second slash is at 6, so top is the
    // five characters lib64 and the root is refused. A key with no second slash, such as /lib,
    // takes the rest of the key.
    const std::string_view top = std::string_view(root).substr(1, second_slash == std::string::npos
                                                                      ? std::string::npos
                                                                      : second_slash - 1);
    if (top.substr(0, 3) == "lib") return Unexpected(refusal(kRootIsSystemProtected));

    // The system checks above do not need home, but everything after this does, so its lookup
    // failure is returned for both kinds.
    if (!places.home) return Unexpected(places.home.error());
    std::vector<std::string> homes = {posix_path_key(*places.home)};
    for (const auto& alias : places.home_aliases) homes.push_back(posix_path_key(alias));
    for (const auto& home : homes) {
        // The home directory itself and every directory above it.
        if (posix_key_is_within(home, root)) return Unexpected(refusal(kRootContainsUserContent));
    }

    // Catalog roots are refused inside any user content directory. Custom roots are refused
    // instead inside the .local/bin of any home spelling.
    if (kind == CleanupRootKind::Catalog) {
        for (const auto& dir : places.user_content_dirs) {
            if (posix_key_is_within(root, posix_path_key(dir))) return Unexpected(refusal(kRootContainsUserContent));
        }
    } else {
        for (const auto& home : homes) {
            if (posix_key_is_within(root, join_posix(home, ".local/bin"))) {
                return Unexpected(refusal(kRootIsApplicationInstallation));
            }
        }
    }
    return {};
}

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kXdgUserDirs = {{
    {"XDG_DESKTOP_DIR", "Desktop"},
    {"XDG_DOCUMENTS_DIR", "Documents"},
    {"XDG_DOWNLOAD_DIR", "Downloads"},
    {"XDG_MUSIC_DIR", "Music"},
    {"XDG_PICTURES_DIR", "Pictures"},
    {"XDG_PUBLICSHARE_DIR", "Public"},
    {"XDG_TEMPLATES_DIR", "Templates"},
    {"XDG_VIDEOS_DIR", "Videos"},
}};

// Strips spaces, tabs and carriage returns from both ends, so lines ending in CRLF parse like LF
// lines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::map<std::string, std::string> parse_xdg_user_dirs(std::string_view text, std::string_view home) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    // Lines are split on LF. A last line without one ends at the text's end, and pos then passes
    // the size, which stops the loop.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string name(trim(line.substr(0, eq)));
        std::string_view raw = trim(line.substr(eq + 1));
        // The file's form is a shell assignment of one double-quoted value.
        if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') continue;
        raw = raw.substr(1, raw.size() - 2);
        std::string value;
        // A backslash takes the next character literally, so a backslash followed by a quote
        // becomes a quote. A backslash as the very last character is kept.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                value.push_back(raw[++i]);
            } else {
                value.push_back(raw[i]);
            }
        }
        // Only a leading $HOME that is the whole value, or is followed by a slash, is expanded.
        // With home /home/a, "$HOME/Music" gives /home/a/Music, while "$HOMEX" stays as it is and
        // is then dropped as not absolute.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            value = std::string(home) + value.substr(5);
        }
        if (value.empty() || value.front() != '/') continue;
        // A variable given twice keeps its last value.
        out[name] = value;
    }
    return out;
}

std::vector<std::string> xdg_user_content_dirs(const std::map<std::string, std::string>& configured,
                                               std::string_view home) {
    std::vector<std::string> out;
    const std::string home_key = posix_path_key(home);
    for (const auto& [variable, default_name] : kXdgUserDirs) {
        const auto it = configured.find(std::string(variable));
        if (it == configured.end()) {
            // A variable the file does not name protects its default folder below home, for
            // example /home/a/Documents.
            out.push_back(join_posix(home, default_name));
        } else if (const std::string key = posix_path_key(it->second); key != home_key && key != "/") {
            out.push_back(it->second);
        }
    }
    return out;
}

}  // namespace sorrelbay::platform
