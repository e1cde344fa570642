/*
 * Checks a rundll32 uninstall command and, when every step passes, rebuilds it as a host path and
 * a normalized argument string. The host must match the system directory's rundll32.exe or its
 * SysWOW64 sibling and be a regular file; the arguments are then split into a DLL path and an
 * entry, the export name and the expanded path's shape are checked, and the DLL must be a regular
 * file. Each refusal is an UninstallRejection giving a reason, a detail word and whether the exe
 * or the dll failed.
 */
#include "platform/native_uninstall/rundll32_uninstaller.hpp"

#include <vector>

#include "base/windows_path_shape.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

namespace wp = core::windows_paths;
using Reason = UninstallRejectionReason;

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_export_character(char c) noexcept {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '$' || c == '?' || c == '@' || c == '_';
}

// A name starts with a letter or an underscore and goes on with letters, digits and $ ? @ _;
// _Run@16 passes, while 1Run and the empty name fail.
bool is_valid_export_name(std::string_view name) noexcept {
    if (name.empty() || !(is_ascii_letter(name.front()) || name.front() == '_')) return false;
    for (const char c : name) {
        if (!is_export_character(c)) return false;
    }
    return true;
}

// A drive, a root, then plain names only; no "..", no ":" or '"' inside a name; a .dll file.
bool is_valid_dll_path(std::string_view path) {
    const std::optional<wp::PathPrefix> prefix = wp::parse_path_prefix(path);
    // Only the drive form passes, so UNC and other prefixes fail; after the prefix must come the
    // root and at least one plain name.
    if (!prefix || prefix->form != wp::PrefixForm::Disk) return false;
    const std::vector<wp::PathComponent> components = wp::split_path_components(path);
    if (components.size() < 3 || components[1].kind != wp::ComponentKind::Root) return false;
    for (std::size_t i = 2; i < components.size(); ++i) {
        if (components[i].kind != wp::ComponentKind::Name) return false;
        if (components[i].text.find_first_of(":\"") != std::string_view::npos) return false;
    }
    const std::optional<std::string_view> extension = wp::path_extension(path);
    return extension && util::ascii_equals_ignore_case(*extension, "dll");
}

struct DllToken {
    std::string_view path;
    std::string_view entry;
};

// The quoted form "C:\a b\x.dll",Run gives the path C:\a b\x.dll and the entry Run, and the
// unquoted form splits at the first comma. An empty path, a quote inside an unquoted path, or no
// comma right after the closing quote is refused.
Result<DllToken, UninstallRejection> split_dll_token(std::string_view text) {
    auto refuse = [](std::string_view detail) {
        return Unexpected(reject(Reason::InvalidCommand, detail, target_kind::kDll));
    };
    if (!text.empty() && text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return refuse("dll_unclosed_quote");
        if (close + 1 >= text.size() || text[close + 1] != ',') return refuse("dll_missing_entry_separator");
        if (close == 1) return refuse("dll_invalid_library_token");
        return DllToken{text.substr(1, close - 1), text.substr(close + 2)};
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return refuse("dll_missing_entry_separator");
    if (comma == 0) return refuse("dll_invalid_library_token");
    const std::string_view path = text.substr(0, comma);
    if (path.find('"') != std::string_view::npos) return refuse("dll_invalid_library_token");
    return DllToken{path, text.substr(comma + 1)};
}

}  // namespace

std::optional<UninstallRejection> probe_regular_file(std::string_view path, std::string_view detail,
                                                     std::string_view kind, const UninstallProbes& probes) {
    // A failing metadata query becomes a rejection carrying the caller's detail and kind, and any
    // type other than File is refused with the same kind.
    const auto metadata = probes.entry_metadata(path);
    if (!metadata) return rejection_from_probe_failure(metadata.error(), detail, kind);
    if (metadata->type != EntryType::File) return reject(Reason::InvalidExecutable, "target_not_regular_file", kind);
    return std::nullopt;
}

Result<Rundll32Uninstaller, UninstallRejection> check_rundll32_uninstaller(std::string_view host,
                                                                           std::string_view arguments,
                                                                           const UninstallProbes& probes) {
    const auto system_directory = probes.system_directory();
    if (!system_directory) {
        UninstallRejection rejection = reject(Reason::ExecutableProbeFailed, "system_directory_query", target_kind::kExe);
        rejection.native_code = system_directory.error().native_code;
        return Unexpected(rejection);
    }
    // For C:\Windows\System32 the accepted hosts are C:\Windows\System32\rundll32.exe and
    // C:\Windows\SysWOW64\rundll32.exe; a system directory with no parent accepts only the first.
    std::vector<std::string> trusted_hosts = {wp::join_path(*system_directory, "rundll32.exe")};
    const std::u16string system_units = util::utf8_to_utf16_lossy(*system_directory);
    if (wp::path_has_parent(system_units)) {
        const std::string parent = util::utf16_to_utf8_lossy(wp::path_ancestors(system_units)[1]);
        trusted_hosts.push_back(wp::join_path(wp::join_path(parent, "SysWOW64"), "rundll32.exe"));
    }
    const std::u16string host_units = util::utf8_to_utf16_lossy(host);
    bool trusted = false;
    for (const std::string& candidate : trusted_hosts) {
        if (wp::path_keys_equal(host_units, util::utf8_to_utf16_lossy(candidate), probes.final_path)) trusted = true;
    }
    if (!trusted) return Unexpected(reject(Reason::UnsupportedCommandHost, "untrusted_rundll32_host", target_kind::kExe));
    if (auto refused = probe_regular_file(host, "host_metadata", target_kind::kExe, probes)) {
        return Unexpected(*refused);
    }

    // The explicit length of 3 keeps the NUL in the set, so a NUL, line feed or carriage return
    // anywhere in the arguments is refused before splitting.
    if (arguments.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        return Unexpected(reject(Reason::InvalidCommand, "dll_control_character", target_kind::kDll));
    }
    const auto token = split_dll_token(util::trim_white_space(arguments));
    if (!token) return Unexpected(token.error());

    const std::string_view entry = token->entry;
    std::size_t name_end = 0;
    while (name_end < entry.size() && util::white_space_length_at(entry, name_end) == 0) ++name_end;
    if (!is_valid_export_name(entry.substr(0, name_end))) {
        return Unexpected(reject(Reason::InvalidCommand, "dll_invalid_entry_point", target_kind::kDll));
    }

    const std::string dll = expand_percent_variables(token->path, probes.environment);
    // A % left after expansion is refused as unresolved, whatever its cause.
    if (dll.find('%') != std::string::npos) {
        return Unexpected(reject(Reason::UnresolvedEnvironment, "dll_environment", target_kind::kDll));
    }
    if (!is_valid_dll_path(dll)) {
        return Unexpected(reject(Reason::InvalidExecutable, "invalid_dll_path", target_kind::kDll));
    }
    if (auto refused = probe_regular_file(dll, "dll_metadata", target_kind::kDll, probes)) return Unexpected(*refused);

    // For example, the arguments C:\x.dll,Run extra give the command "C:\x.dll",Run extra, with
    // the path expanded and always quoted.
    return Rundll32Uninstaller{std::string(host), "\"" + dll + "\"," + std::string(entry)};
}

}  // namespace sorrelbay::platform::native_uninstall

