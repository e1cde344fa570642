/*
 * Orders two path strings by splitting each into typed components, then walking the pairs until
 * one differs. Windows paths are split by windows_paths and POSIX paths by the local splitter.
 * Kinds compare by their enumerator order first. Equal kinds of root, "." or ".." count as equal,
 * names compare by bytes, and Windows prefixes go through compare_prefixes. When every shared pair
 * is equal, the path with fewer components sorts first, and the result is always -1, 0 or 1.
 */
#include "base/path_component_order.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/windows_path_shape.hpp"

namespace sorrelbay::core {

namespace {

namespace wp = windows_paths;

// POSIX paths: an optional root, a leading "." of a relative path, then ".." and names.
std::vector<wp::PathComponent> split_posix_components(std::string_view path) {
    std::vector<wp::PathComponent> out;
    std::size_t pos = 0;
    const bool root = !path.empty() && path[0] == '/';
    if (root) out.push_back({wp::ComponentKind::Root, path.substr(0, 1)});
    // Only the very first "." of a relative path is kept as Current. A "." elsewhere and the empty
    // parts left by repeated or trailing "/" are dropped, so "./a//b/" gives Current, a, b, and
    // "/." gives only Root.
    if (!root && !path.empty() && path[0] == '.' && (path.size() == 1 || path[1] == '/')) {
        out.push_back({wp::ComponentKind::Current, path.substr(0, 1)});
    }
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            out.push_back({wp::ComponentKind::Parent, part});
        } else if (!part.empty() && part != ".") {
            out.push_back({wp::ComponentKind::Name, part});
        }
        pos = end + 1;
    }
    return out;
}

// Collapses any compare() result to exactly -1, 0 or 1.
int sign(int value) noexcept { return (value > 0) - (value < 0); }

// ASCII-only upper-casing: every other byte is returned unchanged.
char upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int compare_prefixes(std::string_view a, std::string_view b) {
    const std::optional<wp::PathPrefix> pa = wp::parse_path_prefix(a);
    const std::optional<wp::PathPrefix> pb = wp::parse_path_prefix(b);
    // When the prefix parser rejects either text, the two texts fall back to a plain byte
    // comparison.
    if (!pa || !pb) return sign(a.compare(b));
    if (pa->form != pb->form) return pa->form < pb->form ? -1 : 1;
    switch (pa->form) {
        case wp::PrefixForm::VerbatimDisk:
        case wp::PrefixForm::Disk: {
            // Only the first character of each prefix's first part is compared, upper-cased, so
            // "c:" and "C:" compare equal.
            const auto x = static_cast<unsigned char>(upper(pa->first[0]));
            const auto y = static_cast<unsigned char>(upper(pb->first[0]));
            return (x > y) - (x < y);
        }
        case wp::PrefixForm::VerbatimUnc:
        case wp::PrefixForm::Unc:
            // UNC forms compare the first part, then the second, both as case-sensitive bytes.
            if (const int c = pa->first.compare(pb->first); c != 0) return sign(c);
            return sign(pa->second.compare(pb->second));
        case wp::PrefixForm::Verbatim:
        case wp::PrefixForm::Device:
            break;
    }
    return sign(pa->first.compare(pb->first));
}

}  // namespace

int compare_path_components(std::string_view a, std::string_view b, PathSyntax syntax) {
    const bool windows = syntax == PathSyntax::Windows;
    const std::vector<wp::PathComponent> ca = windows ? wp::split_path_components(a) : split_posix_components(a);
    const std::vector<wp::PathComponent> cb = windows ? wp::split_path_components(b) : split_posix_components(b);
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Different kinds at the same position decide by enumerator order, so "/a" (Root first)
        // and "a" (Name first) are decided at the first pair.
        if (ca[i].kind != cb[i].kind) return ca[i].kind < cb[i].kind ? -1 : 1;
        int c = 0;
        if (ca[i].kind == wp::ComponentKind::Prefix) {
            c = compare_prefixes(ca[i].text, cb[i].text);
        } else if (ca[i].kind == wp::ComponentKind::Name) {
            // string_view compares its characters as unsigned bytes.
            c = sign(ca[i].text.compare(cb[i].text));
        }
        // Kinds with no text to compare (root, ".", "..") leave c at 0, and the walk goes on.
        if (c != 0) return c;
    }
    // All shared pairs are equal here, so the shorter path is a leading part of the other and
    // sorts first, e.g. "/a" before "/a/b".
    if (ca.size() == cb.size()) return 0;
    return ca.size() < cb.size() ? -1 : 1;
}

}  // namespace sorrelbay::core
