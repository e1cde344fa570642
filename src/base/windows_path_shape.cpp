/*
 * Classifies Windows path text without touching the file system. parse_path_prefix recognises
 * verbatim, verbatim UNC, verbatim disk, device, UNC and drive prefixes and their lengths.
 * split_path_components builds on it to emit prefix, root, current, parent and name components.
 * The absolute, local-drive, file-name and extension queries each read one of these results, and
 * join_path works on the raw text.
 */
#include "base/windows_path_shape.hpp"

namespace sorrelbay::core::windows_paths {

namespace {

bool is_any_separator(char c) noexcept { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text from `from` up to the next separator ("\" only under a verbatim prefix), and where it ends.
std::string_view next_part(std::string_view path, std::size_t from, bool verbatim, std::size_t& end) noexcept {
    end = from;
    while (end < path.size() && !(path[end] == '\\' || (!verbatim && path[end] == '/'))) ++end;
    return path.substr(from, end - from);
}

bool is_verbatim(PrefixForm form) noexcept {
    return form == PrefixForm::Verbatim || form == PrefixForm::VerbatimUnc || form == PrefixForm::VerbatimDisk;
}

// Server and share after `from`; the length counts the share only when there is one.
PathPrefix server_and_share(std::string_view path, std::size_t from, bool verbatim, PrefixForm form) noexcept {
    std::size_t end = 0;
    const std::string_view server = next_part(path, from, verbatim, end);
    std::string_view share;
    if (end < path.size()) share = next_part(path, end + 1, verbatim, end);
    // "\\srv\share\x" read from 2 gives server "srv", share "share" and length 2 + 3 + 1 + 5 = 11,
    // the index of the "\" before "x".
    const std::size_t length = from + server.size() + (share.empty() ? 0 : 1 + share.size());
    return PathPrefix{form, server, share, length};
}

}  // namespace

std::optional<PathPrefix> parse_path_prefix(std::string_view path) {
    if (path.size() >= 2 && is_any_separator(path[0]) && is_any_separator(path[1])) {
        // Only the exact "\\?\" is verbatim: its meaning changes with another separator.
        if (path.substr(0, 4) == "\\\\?\\") {
            // "UNC" must be upper case here, while the separator after it may be either kind.
            if (path.size() >= 8 && path.substr(4, 3) == "UNC" && is_any_separator(path[7])) {
                return server_and_share(path, 8, true, PrefixForm::VerbatimUnc);
            }
            if (path.size() >= 6 && is_ascii_letter(path[4]) && path[5] == ':' &&
                (path.size() == 6 || path[6] == '\\')) {
                return PathPrefix{PrefixForm::VerbatimDisk, path.substr(4, 1), {}, 6};
            }
            std::size_t end = 0;
            const std::string_view name = next_part(path, 4, true, end);
            return PathPrefix{PrefixForm::Verbatim, name, {}, 4 + name.size()};
        }
        if (path.size() >= 4 && path[2] == '.' && is_any_separator(path[3])) {
            std::size_t end = 0;
            const std::string_view name = next_part(path, 4, false, end);
            return PathPrefix{PrefixForm::Device, name, {}, 4 + name.size()};
        }
        PathPrefix unc = server_and_share(path, 2, false, PrefixForm::Unc);
        // A UNC prefix needs both a server and a share, so "\\srv" alone or "\\\x" has no prefix.
        if (unc.first.empty() || unc.second.empty()) return std::nullopt;
        return unc;
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        return PathPrefix{PrefixForm::Disk, path.substr(0, 1), {}, 2};
    }
    return std::nullopt;
}

std::vector<PathComponent> split_path_components(std::string_view path) {
    std::vector<PathComponent> out;
    const std::optional<PathPrefix> prefix = parse_path_prefix(path);
    const bool verbatim = prefix && is_verbatim(prefix->form);
    auto separator = [&](char c) { return c == '\\' || (!verbatim && c == '/'); };

    std::size_t pos = prefix ? prefix->length : 0;
    if (prefix) out.push_back({ComponentKind::Prefix, path.substr(0, pos)});
    const bool physical_root = pos < path.size() && separator(path[pos]);
    // Every prefix except a plain drive is rooted even without a separator; "C:x" is
    // drive-relative and gets no root.
    const bool has_root = physical_root || (prefix && prefix->form != PrefixForm::Disk);
    if (has_root) out.push_back({ComponentKind::Root, physical_root ? path.substr(pos, 1) : std::string_view("\\")});
    if (physical_root) ++pos;
    // A leading "." of an unrooted path becomes a Current component. The loop below then skips it,
    // as it skips every non-verbatim ".".
    if (!has_root && pos < path.size() && path[pos] == '.' && (pos + 1 == path.size() || separator(path[pos + 1]))) {
        out.push_back({ComponentKind::Current, path.substr(pos, 1)});
    }
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !separator(path[end])) ++end;
        const std::string_view part = path.substr(pos, end - pos);
        if (part == ".") {
            // Under a verbatim prefix "." is kept as Current; elsewhere it is dropped.
            if (verbatim) out.push_back({ComponentKind::Current, part});
        } else if (part == "..") {
            out.push_back({ComponentKind::Parent, part});
        } else if (!part.empty()) {
            out.push_back({ComponentKind::Name, part});
        }
        pos = end + 1;
    }
    return out;
}

bool is_absolute_path(std::string_view path) {
    const std::optional<PathPrefix> prefix = parse_path_prefix(path);
    if (!prefix) return false;
    if (prefix->form != PrefixForm::Disk) return true;
    // A drive prefix is absolute only with a separator after it: "C:\x" is absolute, while "C:x"
    // and "C:" are not.
    return path.size() > 2 && is_any_separator(path[2]);
}

bool is_local_drive_path(std::string_view path) {
    const std::optional<PathPrefix> prefix = parse_path_prefix(path);
    if (!prefix) return false;
    if (prefix->form == PrefixForm::VerbatimDisk) return true;
    return prefix->form == PrefixForm::Disk && path.size() > 2 && is_any_separator(path[2]);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
    const std::vector<PathComponent> components = split_path_components(path);
    // Only a trailing Name counts, so a root, a prefix or ".." gives none. Trailing separators
    // produce no component, so "C:\a\" yields "a".
    if (components.empty() || components.back().kind != ComponentKind::Name) return std::nullopt;
    return components.back().text;
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const std::optional<std::string_view> name = path_file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    // A leading dot, as in ".profile", gives no extension; "a.tar.gz" gives "gz" and "a." gives an
    // empty extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::string join_path(std::string_view base, std::string_view name) {
    std::string out(base);
    const bool bare_drive = base.size() == 2 && is_ascii_letter(base[0]) && base[1] == ':';
    // No separator is added after an existing one or after a bare drive, so "C:" joined with "x"
    // stays drive-relative as "C:x".
    if (!base.empty() && !is_any_separator(base.back()) && !bare_drive) out.push_back('\\');
    out.append(name);
    return out;
}

}  // namespace sorrelbay::core::windows_paths
