#include "fake_uninstall_system.hpp"

#include "base/windows_path_identity.hpp"
#include "base/windows_path_shape.hpp"
#include "base/utf.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform::native_uninstall::testing {

namespace {

namespace wp = core::windows_paths;

// The system's normalisation first: "." and repeated separators go, ".." takes the name before it.
std::string key_of(std::string_view path) {
    // Example: "C:\a\.\b\..\c" gives the names a and c, so it becomes "C:\a\c". A ".." with no
    // name before it is dropped.
    std::vector<std::string_view> names;
    std::string normal;
    for (const wp::PathComponent& component : wp::split_path_components(path)) {
        if (component.kind == wp::ComponentKind::Prefix) normal.append(component.text);
        if (component.kind == wp::ComponentKind::Root) normal.push_back('\\');
        if (component.kind == wp::ComponentKind::Parent && !names.empty()) names.pop_back();
        if (component.kind == wp::ComponentKind::Name) names.push_back(component.text);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) normal.push_back('\\');
        normal.append(names[i]);
    }
    // Folding into the comparison key happens last, after the names are joined with backslashes.
    return wp::path_comparison_key(util::utf8_to_utf16_lossy(normal));
}

// Only ASCII letters are changed, so environment lookups ignore ASCII case only.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The error kind comes from the Windows code, and the code is kept in both the error and its
// message.
IoError windows_error(std::int32_t code) {
    return IoError::from_parts(io_error_kind_from_windows_code(static_cast<std::uint32_t>(code)), code,
                               "fake error (os error " + std::to_string(code) + ")");
}

}  // namespace

// The base state holds the system folders, the user folder, the tools the uninstall paths refer
// to, and three variables. Tests add whatever else they need.
FakeUninstallSystem::FakeUninstallSystem() {
    for (const char* directory : {"C:\\", "C:\\Windows", "C:\\Windows\\System32", "C:\\Windows\\SysWOW64",
                                  "C:\\Users", "C:\\Users\\ana"}) {
        add_directory(directory);
    }
    add_file("C:\\Windows\\System32\\rundll32.exe");
    add_file("C:\\Windows\\SysWOW64\\rundll32.exe");
    add_file("C:\\Windows\\System32\\cmd.exe");
    add_file("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    set_environment("SystemRoot", "C:\\Windows");
    set_environment("ProgramFiles", "C:\\Program Files");
    set_environment("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
}

// Adding under a key that is already taken replaces the earlier entry, whatever its kind.
void FakeUninstallSystem::add_file(const std::string& path) {
    entries_[key_of(path)] = Entry{path, EntryType::File, {}, {}};
}

void FakeUninstallSystem::add_directory(const std::string& path) {
    entries_[key_of(path)] = Entry{path, EntryType::Directory, {}, {}};
}

void FakeUninstallSystem::add_link(const std::string& path, const std::string& target) {
    entries_[key_of(path)] = Entry{path, EntryType::Link, target, {}};
}

void FakeUninstallSystem::add_failure(const std::string& path, std::int32_t code) {
    // The failure is stored as a File with a code, so every lookup of this path returns that code.
    entries_[key_of(path)] = Entry{path, EntryType::File, {}, code};
}

void FakeUninstallSystem::set_environment(const std::string& name, const std::string& value) {
    environment_[upper(name)] = value;
}

const FakeUninstallSystem::Entry* FakeUninstallSystem::find(const std::string& path) const {
    // The query is normalised the same way, so other case, separators or dot names still match.
    const auto it = entries_.find(key_of(path));
    return it == entries_.end() ? nullptr : &it->second;
}

// Replaces the longest linked ancestor by its target until no link is left, as the system does.
Result<std::string, IoError> FakeUninstallSystem::resolve(const std::string& path) const {
    // Each hop scans the ancestors of the current path. The first one with an entry decides: a
    // failure ends the call, a non-link stops the scan, and a link is replaced by its target.
    // Example: with a link C:\L to C:\Real, the path "C:\L\x" becomes "C:\Real\x".
    std::string current = path;
    for (int hop = 0; hop < 16; ++hop) {
        bool replaced = false;
        for (const std::u16string& ancestor : wp::path_ancestors(util::utf8_to_utf16_lossy(current))) {
            const Entry* entry = find(util::utf16_to_utf8_lossy(ancestor));
            if (!entry) continue;
            if (entry->failure) return Unexpected(windows_error(*entry->failure));
            if (entry->kind != EntryType::Link) break;
            const auto rest = wp::relative_display_path(util::utf8_to_utf16_lossy(current), ancestor);
            current = rest ? wp::join_path(entry->target, *rest) : entry->target;
            replaced = true;
            break;
        }
        // A hop that replaced nothing ends the walk. If 16 hops still end at a link, the check
        // below reports an error.
        if (!replaced) break;
    }
    const Entry* entry = find(current);
    if (!entry) return Unexpected(windows_error(2));
    if (entry->failure) return Unexpected(windows_error(*entry->failure));
    if (entry->kind == EntryType::Link) return Unexpected(windows_error(1921));
    // The system answers in the verbatim form.
    if (entry->spelling.starts_with("\\\\")) return "\\\\?\\UNC\\" + entry->spelling.substr(2);
    return "\\\\?\\" + entry->spelling;
}

UninstallProbes FakeUninstallSystem::probes() {
    UninstallProbes probes;
    probes.system_directory = [this]() -> Result<std::string, NativeUninstallError> {
        // system_directory_error is read at call time, so a test can set it after calling
        // probes().
        if (system_directory_error) {
            return Unexpected(NativeUninstallError{NativeUninstallErrorKind::NativeFailure, *system_directory_error});
        }
        return std::string("C:\\Windows\\System32");
    };
    probes.windows_powershell = [] {
        return std::optional<std::string>("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    };
    // winget and profile are also read at call time, not copied.
    probes.trusted_winget_available = [this] { return winget; };
    probes.profile_folder = [this] { return profile; };
    probes.entry_metadata = [this](std::string_view path) -> Result<EntryFacts, IoError> {
        touched_.emplace_back(path);
        const Entry* entry = find(std::string(path));
        if (!entry) return Unexpected(windows_error(2));
        if (entry->failure) return Unexpected(windows_error(*entry->failure));
        EntryFacts metadata;
        metadata.type = entry->kind;
        // Attributes are set only for directories and links. Files get none.
        if (entry->kind == EntryType::Directory) metadata.attributes = kAttributeDirectory;
        if (entry->kind == EntryType::Link) metadata.attributes = kAttributeReparsePoint;
        return metadata;
    };
    probes.canonicalize = [this](std::string_view path) {
        touched_.emplace_back(path);
        // canonicalize gives the same answers as resolve, and also records the path in touched_.
        return resolve(std::string(path));
    };
    probes.environment = [this](std::string_view name) -> std::optional<std::string> {
        const auto it = environment_.find(upper(std::string(name)));
        if (it == environment_.end()) return std::nullopt;
        return it->second;
    };
    // final_path records the query, then always answers with no path.
    probes.final_path = [this](std::u16string_view path) -> std::optional<std::u16string> {
        touched_.push_back(util::utf16_to_utf8_lossy(path));
        return std::nullopt;
    };
    return probes;
}

}  // namespace sorrelbay::platform::native_uninstall::testing
