/*
 * Normalises POSIX path text lexically into keys and tests containment between keys by string
 * comparison alone, with no file-system access. posix_key_is_within and posix_relative_key expect
 * inputs already produced by posix_path_key.
 */
#include "base/posix_path_key.hpp"

#include <vector>

namespace sorrelbay::platform {

std::string posix_path_key(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> names;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(i, end - i);
        i = end + 1;
        // Worked case: "a/../../b" pops "a", then keeps ".." since nothing is left to take away,
        // giving "../b". In an absolute path the extra ".." is dropped instead, so "/../x" gives
        // "/x".
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty() && names.back() != "..") {
                names.pop_back();
            } else if (!absolute) {
                names.push_back(name);  // a relative path may climb above its start
            }
            continue;
        }
        names.push_back(name);
    }
    std::string out;
    out.reserve(path.size() + 1);
    if (absolute) out.push_back('/');
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out.push_back('/');
        out.append(names[k].data(), names[k].size());
    }
    // A relative path that cancels out entirely, such as "a/..", becomes ".". An empty input has
    // already returned empty.
    if (out.empty()) out.push_back('.');
    return out;
}

bool posix_key_is_within(std::string_view p, std::string_view b) noexcept {
    if (p == b) return true;
    if (b == "/") return !p.empty() && p.front() == '/';
    // The "/" boundary check keeps "/ab" from counting as inside "/a".
    return p.size() > b.size() && p.substr(0, b.size()) == b && p[b.size()] == '/';
}

std::optional<std::string> posix_relative_key(std::string_view p, std::string_view b) {
    if (p == b || !posix_key_is_within(p, b)) return std::nullopt;
    // Skips the base and its separating "/": "/a/b" under "/a" gives "b", and under "/" gives
    // "a/b".
    return std::string(p.substr(b == "/" ? 1 : b.size() + 1));
}

}  // namespace sorrelbay::platform
