/*
 * Builds comparison keys and display forms for Windows paths from one parser that splits a path
 * into prefix, root, a leading "." and names. A key is the verbatim-stripped text, optionally
 * expanded through the caller's resolver when "~digit" appears, with separators and trailing
 * separators normalised, then fully lower-cased. Every equality, containment and relative-key
 * function compares two such keys. The relative display path instead skips as many components as
 * the base has and keeps the rest as written. Ancestors and the parent test reuse parse and
 * rebuild.
 */
#include "base/windows_path_identity.hpp"

#include <algorithm>

#include "base/unicode_lower.hpp"
#include "base/utf.hpp"

namespace sorrelbay::core::windows_paths {

namespace {

template <typename C>
bool ascii_equal_ignore_case(std::basic_string_view<C> text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        C c = text[i];
        // Only ASCII letters are folded, by the fixed gap of 32 between 'a' and 'A'; every other
        // unit compares exactly.
        if (c >= 'a' && c <= 'z') c = static_cast<C>(c - 32);
        char w = word[i];
        if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 32);
        if (c != static_cast<C>(w)) return false;
    }
    return true;
}

template <typename C>
bool starts_with_ascii(std::basic_string_view<C> text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (text[i] != static_cast<C>(word[i])) return false;
    }
    return true;
}

template <typename C>
bool is_ascii_letter(C c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A Windows path split the way the system's path type splits it.
template <typename C>
struct Parsed {
    std::basic_string_view<C> prefix;  // "C:", "\\srv\s", "\\?\C:", "\\?\UNC\srv\s", "\\.\dev", ...
    bool has_root = false;
    bool leading_current = false;  // "." first in a relative path
    std::vector<std::basic_string_view<C>> names;  // "." dropped, ".." kept
};

template <typename C>
Parsed<C> parse(std::basic_string_view<C> path) {
    using View = std::basic_string_view<C>;
    Parsed<C> out;
    bool verbatim = false;
    bool implicit_root = false;
    auto any_sep = [](C c) { return c == '\\' || c == '/'; };
    auto find_sep = [&](View text, std::size_t from, bool backslash_only) {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (text[i] == '\\' || (!backslash_only && text[i] == '/')) return i;
        }
        return text.size();
    };

    std::size_t pos = 0;
    // Two leading separators mean a verbatim prefix (only the exact "\\?\"), a device prefix
    // ("\\.\") or UNC. Each of these counts as rooted even with no separator after the prefix.
    if (path.size() >= 2 && any_sep(path[0]) && any_sep(path[1])) {
        if (starts_with_ascii(path, "\\\\?\\")) {
            verbatim = true;
            implicit_root = true;
            pos = 4;
            // For "\\?\UNC\srv\share" the prefix runs to the end of the share name. Names are
            // found with backslashes only, because "/" is an ordinary character under a verbatim
            // prefix.
            if (path.size() >= 8 && ascii_equal_ignore_case(path.substr(4, 3), "UNC") && path[7] == '\\') {
                const std::size_t server_end = find_sep(path, 8, true);
                const std::size_t share_end =
                    server_end < path.size() ? find_sep(path, server_end + 1, true) : path.size();
                pos = share_end;
            } else {
                pos = find_sep(path, 4, true);
                const View head = path.substr(4, pos - 4);
                // Only a verbatim drive such as "\\?\C:" needs a following "\" to be rooted; any
                // other verbatim head is rooted by itself.
                if (head.size() == 2 && is_ascii_letter(head[0]) && head[1] == ':') implicit_root = false;
            }
        } else if (path.size() >= 4 && path[2] == '.' && any_sep(path[3])) {
            implicit_root = true;
            pos = find_sep(path, 4, false);
        } else {
            implicit_root = true;
            const std::size_t server_end = find_sep(path, 2, false);
            pos = server_end < path.size() ? find_sep(path, server_end + 1, false) : path.size();
        }
        out.prefix = path.substr(0, pos);
    } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        pos = 2;
        out.prefix = path.substr(0, 2);
    }

    const bool physical_root = pos < path.size() && (path[pos] == '\\' || (!verbatim && path[pos] == '/'));
    out.has_root = physical_root || implicit_root;

    bool first = true;
    std::size_t i = pos;
    while (i < path.size()) {
        const std::size_t end = find_sep(path, i, verbatim);
        const View name = path.substr(i, end - i);
        if (!name.empty()) {
            const bool dot = name.size() == 1 && name[0] == '.';
            if (dot) {
                // A "." is dropped everywhere except as the first name of a relative path with no
                // prefix. ".\a" sets leading_current, while "a\.\b" and "C:.\a" do not.
                if (first && out.prefix.empty() && !out.has_root) out.leading_current = true;
            } else {
                out.names.push_back(name);
            }
            first = false;
        }
        i = end + 1;
    }
    return out;
}

// The path made of the prefix, the root and the first n names.
std::u16string rebuild(const Parsed<char16_t>& p, std::size_t n) {
    std::u16string out(p.prefix);
    // The root is always written as a backslash, so a "/" root in the input comes back as "\".
    if (p.has_root) out.push_back(u'\\');
    bool need_separator = false;  // "C:" without a root takes its first name directly
    if (p.leading_current) {
        out += u".";
        need_separator = true;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (need_separator) out.push_back(u'\\');
        out += p.names[k];
        need_separator = true;
    }
    return out;
}

bool has_tilde_digit(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '~' && text[i + 1] >= '0' && text[i + 1] <= '9') return true;
    }
    return false;
}

// Short-name expansion: the nearest ancestor that resolves gives the long form of the path.
std::optional<std::string> expand_short_names(std::u16string_view path, const FinalPathResolver& resolver) {
    const Parsed<char16_t> parsed = parse(path);
    const std::size_t n = parsed.names.size();
    // Tries the whole path first, then each shorter ancestor down to the prefix and root alone
    // (kept = 0); the first one the resolver can open wins.
    for (std::size_t kept = n + 1; kept-- > 0;) {
        const std::u16string candidate = kept == n ? std::u16string(path) : rebuild(parsed, kept);
        const auto canonical = resolver(candidate);
        if (!canonical) continue;
        // Join the rest below the canonical path: "." is gone already, ".." removes the name before it.
        const Parsed<char16_t> base = parse(std::u16string_view(*canonical));
        std::vector<std::u16string> names(base.names.begin(), base.names.end());
        for (std::size_t k = kept; k < n; ++k) {
            // The unresolved tail is applied as text. With tail names "x", "..", "y", x is pushed
            // and then popped, leaving y; a ".." with nothing left to remove is dropped.
            if (parsed.names[k] == u"..") {
                if (!names.empty()) names.pop_back();
            } else {
                names.emplace_back(parsed.names[k]);
            }
        }
        Parsed<char16_t> joined = base;
        joined.names.assign(names.begin(), names.end());
        std::u16string text = rebuild(joined, joined.names.size());
        // A trailing backslash is added only when the whole path resolved. path_comparison_key
        // strips it again with any others and puts one back only for a bare drive.
        if (kept == n && (text.empty() || text.back() != u'\\')) text.push_back(u'\\');
        // rebuild keeps the canonical verbatim prefix, so it is removed here to match the stripped
        // form the key is built from.
        return strip_verbatim_path_prefix(text);
    }
    return std::nullopt;
}

}  // namespace

std::string strip_verbatim_path_prefix(std::u16string_view path) {
    const std::string text = util::utf16_to_utf8_lossy(path);
    const std::string_view view(text);
    // "\\?\" must match exactly but "UNC" in any case; the rest is kept, so "\\?\UNC\srv\s\x"
    // becomes "\\srv\s\x".
    if (view.size() >= 8 && view.substr(0, 4) == "\\\\?\\" &&
        ascii_equal_ignore_case(view.substr(4, 3), "UNC") && view[7] == '\\') {
        return "\\\\" + std::string(view.substr(8));
    }
    if (view.substr(0, 4) == "\\\\?\\") return std::string(view.substr(4));
    return text;
}

std::string path_comparison_key(std::u16string_view path, const FinalPathResolver& resolver) {
    std::string d = strip_verbatim_path_prefix(path);
    // The resolver is called only when a "~" followed by a digit appears. Expansion starts from
    // the raw path, and its result replaces the stripped form only when some ancestor resolves.
    if (resolver && has_tilde_digit(d)) {
        if (auto expanded = expand_short_names(path, resolver)) d = std::move(*expanded);
    }
    std::replace(d.begin(), d.end(), '/', '\\');
    std::size_t removed = 0;
    while (!d.empty() && d.back() == '\\') {
        d.pop_back();
        ++removed;
    }
    // A drive root keeps one separator, so "C:\" and "C:\\" both key as "c:\", while "C:" stays
    // "c:".
    if (d.size() == 2 && d[1] == ':' && removed > 0) d.push_back('\\');
    return util::unicode_full_lowercase(d);
}

bool path_keys_equal(std::u16string_view a, std::u16string_view b, const FinalPathResolver& resolver) {
    return path_comparison_key(a, resolver) == path_comparison_key(b, resolver);
}

bool key_is_within(std::string_view p, std::string_view b) noexcept {
    if (p == b) return true;
    // A base key ending in "\" contains every key that starts with it. Otherwise the next
    // character must be "\", so "c:\ab" is not within "c:\a".
    if (!b.empty() && b.back() == '\\' && p.substr(0, b.size()) == b) return true;
    return p.size() > b.size() && p.substr(0, b.size()) == b && p[b.size()] == '\\';
}

bool path_key_is_within(std::u16string_view path, std::u16string_view base, const FinalPathResolver& resolver) {
    return key_is_within(path_comparison_key(path, resolver), path_comparison_key(base, resolver));
}

std::optional<std::string> relative_path_key(std::u16string_view path, std::u16string_view base,
                                             const FinalPathResolver& resolver) {
    const std::string p = path_comparison_key(path, resolver);
    const std::string b = path_comparison_key(base, resolver);
    if (!b.empty() && b.back() == '\\') {
        // Only strictly inside counts: a path equal to the base gives none, and "c:\a" under "c:\"
        // yields "a".
        if (p.size() > b.size() && p.compare(0, b.size(), b) == 0) return p.substr(b.size());
        return std::nullopt;
    }
    if (p.size() > b.size() + 1 && p.compare(0, b.size(), b) == 0 && p[b.size()] == '\\') {
        return p.substr(b.size() + 1);
    }
    return std::nullopt;
}

std::vector<std::string> path_components(std::string_view display) {
    const Parsed<char> parsed = parse(display);
    std::vector<std::string> out;
    if (!parsed.prefix.empty()) out.emplace_back(parsed.prefix);
    if (parsed.has_root) out.emplace_back("\\");
    if (parsed.leading_current) out.emplace_back(".");
    for (const auto name : parsed.names) out.emplace_back(name);
    return out;
}

std::string collect_path_components_after(std::string_view display, std::size_t n) {
    const std::vector<std::string> components = path_components(display);
    std::string out;
    for (std::size_t k = n; k < components.size(); ++k) {
        if (!out.empty() && out.back() != '\\') out.push_back('\\');
        out += components[k];
    }
    return out;
}

std::optional<std::string> relative_display_path(std::u16string_view path, std::u16string_view base,
                                                 const FinalPathResolver& resolver) {
    if (!path_key_is_within(path, base, resolver)) return std::nullopt;
    if (path_keys_equal(path, base, resolver)) return std::nullopt;
    // Skips as many of the path's display components as the base has, then joins the rest as the
    // path spells them.
    const std::size_t skip = path_components(strip_verbatim_path_prefix(base)).size();
    std::string rest = collect_path_components_after(strip_verbatim_path_prefix(path), skip);
    if (rest.empty()) return std::nullopt;
    return rest;
}

std::vector<std::u16string> path_ancestors(std::u16string_view path) {
    const Parsed<char16_t> parsed = parse(path);
    std::vector<std::u16string> out = {std::u16string(path)};
    // Runs from the path itself down to kept = 0. For "a\b" this gives "a\b", "a" and then "",
    // because rebuild with no prefix, root or names is empty.
    for (std::size_t kept = parsed.names.size(); kept-- > 0;) out.push_back(rebuild(parsed, kept));
    // With a leading ".", rebuild(parsed, 0) gives "." rather than the empty path, so the empty
    // path is added after it.
    if (parsed.leading_current && !parsed.names.empty()) out.push_back(u"");
    return out;
}

bool path_has_parent(std::u16string_view path) {
    const Parsed<char16_t> parsed = parse(path);
    // A lone "." has a parent, the empty path, which matches what path_ancestors returns.
    return !parsed.names.empty() || parsed.leading_current;
}

}  // namespace sorrelbay::core::windows_paths
