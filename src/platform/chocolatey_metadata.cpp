/*
 * Reads Chocolatey's package layout under a root's lib directory. It scans specification text for
 * dependency ids, maps an install location back to the package whose directory holds it, and
 * builds the uninstall source for a package name. Every name that becomes a path component first
 * passes is_chocolatey_package_name, so only plain identifiers form paths below lib. Dependency
 * extraction is a plain text scan over the lower-cased specification rather than an XML parse, and
 * a tag's id attribute is taken only when its value is a quoted identifier.
 */
#include "platform/chocolatey_metadata.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/package_evidence.hpp"
#include "platform/package_files.hpp"

namespace sorrelbay::platform {

namespace {

// The id attribute of one dependency tag's content, when it is accepted.
std::optional<std::string> dependency_id(std::string_view tag) {
    // search moves past each "id" found, so a rejected occurrence is never tried again and the
    // scan resumes after it.
    std::size_t search = 0;
    while (true) {
        const std::size_t at = tag.find("id", search);
        if (at == std::string_view::npos) return std::nullopt;
        search = at + 2;
        // The match must begin the content or follow white space, and must be followed by '=' or
        // white space. For the content ` xid="a" id="b"` the hit at 2 is rejected because 'x'
        // precedes it, and the hit at 9 gives "b".
        const bool starts = at == 0 || util::ends_with_white_space(tag.substr(0, at));
        const bool followed = at + 2 < tag.size() && (tag[at + 2] == '=' || util::white_space_length_at(tag, at + 2) > 0);
        if (starts && followed) break;
    }
    // pos starts just after the accepted "id", and white space may surround the '='.
    std::size_t pos = search;
    auto skip_white_space = [&] {
        while (pos < tag.size()) {
            const std::size_t length = util::white_space_length_at(tag, pos);
            if (length == 0) return;
            pos += length;
        }
    };
    skip_white_space();
    if (pos >= tag.size() || tag[pos] != '=') return std::nullopt;
    ++pos;
    skip_white_space();
    // Single or double quotes are accepted, and the value runs to the next quote of the same kind,
    // with no escapes.
    if (pos >= tag.size() || (tag[pos] != '"' && tag[pos] != '\'')) return std::nullopt;
    const char quote = tag[pos++];
    const std::size_t close = tag.find(quote, pos);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = tag.substr(pos, close - pos);
    // An empty, over-long or non-identifier value drops only this tag, and the caller moves on to
    // the next tag.
    if (value.empty() || value.size() > kChocolateyNameLimit ||
        !std::all_of(value.begin(), value.end(), is_package_identifier_character)) {
        return std::nullopt;
    }
    return std::string(value);
}

// Any error, such as a missing file, reads as false. A symbolic link counts when its target is a
// regular file.
bool is_regular_file_following_links(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// For the name git this is root/lib/git/git.nuspec.
std::filesystem::path specification_path(const std::filesystem::path& root, std::string_view name) {
    const std::filesystem::path directory = root / "lib" / util::path_from_utf8(name);
    return directory / util::path_from_utf8(std::string(name) + ".nuspec");
}

}  // namespace

bool is_package_identifier_character(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool is_chocolatey_package_name(std::string_view name) noexcept {
    return !name.empty() && name.size() <= kChocolateyNameLimit && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), is_package_identifier_character);
}

std::vector<std::string> extract_nuspec_dependencies(std::string_view specification) {
    // The whole specification is lower-cased first, so tag and attribute names match in any case
    // and the returned ids are lower case.
    const std::string text = util::ascii_lowercase(specification);
    std::vector<std::string> dependencies;
    std::size_t from = 0;
    while (true) {
        const std::size_t tag = text.find("<dependency", from);
        if (tag == std::string::npos) return dependencies;
        const std::size_t content = tag + std::string_view("<dependency").size();
        // Without a closing '>' the scan stops and returns the ids found so far.
        const std::size_t end = text.find('>', content);
        if (end == std::string::npos) return dependencies;
        if (auto id = dependency_id(std::string_view(text).substr(content, end - content))) {
            dependencies.push_back(std::move(*id));
        }
        // Scanning resumes after the '>', so the '/' of a self-closing tag is simply part of its
        // content.
        from = end + 1;
    }
}

void read_chocolatey_nuspec_dependencies(const std::vector<PackageSourceFact>& facts, const std::filesystem::path& root,
                                         std::set<std::string>& dependencies) {
    for (const auto& fact : facts) {
        // Only Chocolatey facts whose identifier is a plain name are looked up, so no identifier
        // can form a path outside lib.
        if (fact.source != PackageSourceKind::Chocolatey || !is_chocolatey_package_name(fact.identifier)) continue;
        const auto bytes = read_package_file_bounded(specification_path(root, fact.identifier), kPackageFileLimit);
        // A failed read or text that is not valid UTF-8 adds nothing, and the next fact is tried.
        if (!bytes || !util::is_valid_utf8(*bytes)) continue;
        for (auto& dependency : extract_nuspec_dependencies(*bytes)) dependencies.insert(std::move(dependency));
    }
}

std::optional<std::string> chocolatey_package_from_install_source(std::string_view install_source,
                                                                  const std::optional<std::filesystem::path>& root) {
    // Surrounding white space and any run of double quotes at either end are stripped, so a quoted
    // InstallSource is handled the same as a bare one.
    std::string_view text = util::trim_white_space(install_source);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    const std::filesystem::path source = util::path_from_utf8(text);
    // A relative or empty location, or an unknown root, names no package.
    if (text.empty() || !source.is_absolute() || !root) return std::nullopt;
    const std::filesystem::path lib = *root / "lib";
    const auto relative = platform_relative_path(source, lib);
    // Both no relative path and an empty one mean the location is not inside any package
    // directory.
    if (!relative || relative->empty()) return std::nullopt;
    std::string candidate;
    // Only the first non-empty component is used. For the location
    // C:\ProgramData\chocolatey\lib\Git\tools with the root C:\ProgramData\chocolatey, the
    // candidate is git.
    for (const auto& component : *relative) {
        const std::string piece = util::path_text_lossy(component);
        if (piece.empty()) continue;
        candidate = util::ascii_lowercase(util::trim_white_space(piece));
        break;
    }
    if (!is_chocolatey_package_name(candidate)) return std::nullopt;
    const std::filesystem::path directory = lib / util::path_from_utf8(candidate);
    // The specification is tried before the archive, and either one existing as a regular file
    // confirms the package.
    for (const char* extension : {".nuspec", ".nupkg"}) {
        if (is_regular_file_following_links(directory / util::path_from_utf8(candidate + extension))) return candidate;
    }
    return std::nullopt;
}

std::optional<ChocolateyApplicationSource> build_chocolatey_uninstall_target(std::string_view name,
                                                                             const std::filesystem::path& root,
                                                                             const PinnedExecutable& executable,
                                                                             std::uint64_t estimated_size_bytes) {
    // The package of the package manager itself is never removed through it.
    if (!is_chocolatey_package_name(name) || util::ascii_equals_ignore_case(name, "chocolatey")) return std::nullopt;
    // The marker covers only the specification file. When no digest comes back, no target is
    // built.
    const std::array<std::filesystem::path, 1> files{specification_path(root, name)};
    auto marker = package_marker_digest(files);
    if (!marker) return std::nullopt;
    return ChocolateyApplicationSource{executable, root, std::string(name), std::move(*marker), estimated_size_bytes};
}

std::optional<ChocolateyApplicationSource> chocolatey_uninstall_target(
    std::string_view name, std::uint64_t estimated_size_bytes, const std::optional<std::filesystem::path>& root,
    const std::optional<std::filesystem::path>& executable) {
    if (!root || !executable) return std::nullopt;
    // choco.exe is pinned here: its identity is recorded so that a command run can check the file
    // is unchanged. A file that cannot be identified gives no target.
    const auto identity = capture_file_identity(*executable);
    if (!identity) return std::nullopt;
    return build_chocolatey_uninstall_target(name, *root, *identity, estimated_size_bytes);
}

}  // namespace sorrelbay::platform
