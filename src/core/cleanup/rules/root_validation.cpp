/*
 * Applies the user-home policy to cleanup roots. It finds a root's names below the user's home,
 * then rejects the home itself and protected content, with catalog or custom protected lists and
 * messages. home_relative_components does the path work, and check_home_policy turns its outcomes
 * (outside, the home itself, below it, or a form error) into a verdict. The _of_user entry points
 * resolve the current home and also try its canonical spelling. check_catalog_cleanup_root and
 * validate_custom_cleanup_root run the platform guards before this policy; the custom path also
 * refuses links and non-directories and returns the resolved root.
 */
#include "core/cleanup/rules/root_validation.hpp"

#include "core/cleanup/rules/protected_path_names.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

namespace fs = std::filesystem;

Unexpected<std::string> fail(std::string_view text) { return Unexpected(std::string(text)); }

// The texts of the root's last `count` names, strictly converted; none when one is not Unicode.
std::optional<std::vector<std::string>> trailing_name_texts(const fs::path& root, std::size_t count) {
    std::vector<fs::path> names;
    // Collects only named components, skipping the root name, the root directory and the empty
    // element left by a trailing separator.
    for (const fs::path& element : root) {
        if (!element.empty() && element != root.root_name() && element != root.root_directory()) {
            names.push_back(element);
        }
    }
    // When the root has fewer names than requested, it cannot supply the spelling, so the result
    // is none.
    if (names.size() < count) return std::nullopt;
    std::vector<std::string> out;
    // Example: root /h/u/a/b with count 2 converts only "a" and "b".
    for (std::size_t i = names.size() - count; i < names.size(); ++i) {
        auto text = util::path_text_strict(names[i]);
        if (!text) return std::nullopt;
        out.push_back(std::move(*text));
    }
    return out;
}

bool native_is_unicode(const fs::path& path) {
    return util::path_text_strict(path).has_value();
}

std::string element_text(const fs::path& element) {
    // Copies the UTF-8 bytes of the char8_t string into a plain std::string.
    const auto u8 = element.u8string();
    return std::string(u8.begin(), u8.end());
}

RootCheck check_home_policy(const fs::path& root, const fs::path& home, std::string_view owns_home,
                            std::string_view owns_protected, bool custom) {
    auto components = home_relative_components(root, home);
    if (!components) return Unexpected(std::move(components.error()));
    // None means the root lies outside the home, which this policy accepts.
    if (!components->has_value()) return {};
    const std::vector<std::string>& list = **components;
    // An empty list means the root is the home itself.
    if (list.empty()) return fail(owns_home);
    // The custom flag picks the custom protected list, which differs from the catalog list as the
    // header describes.
    const bool protected_content = custom ? is_protected_custom_content_path(list) : is_protected_content_path(list);
    if (protected_content) return fail(owns_protected);
    return {};
}

// The spelling of the home that contains the root: as given, else its canonical form.
fs::path home_containing(const fs::path& root, const fs::path& home) {
    // The given spelling wins when it already contains the root. The canonical form is computed
    // only otherwise. When neither contains the root, the given home is returned and the root is
    // reported as outside it.
    if (platform::platform_path_is_within(root, home)) return home;
    auto canonical = platform::canonicalize_path(home);
    if (canonical && platform::platform_path_is_within(root, *canonical)) return *canonical;
    return home;
}

}  // namespace

Result<std::optional<std::vector<std::string>>, std::string> home_relative_components(const fs::path& root,
                                                                                      const fs::path& home) {
    const auto relative = platform::platform_relative_path(root, home);
    // No relative form means the root is outside the home.
    if (!relative) return std::optional<std::vector<std::string>>();
    std::vector<std::string> out;
    std::size_t names = 0;
    for (const fs::path& element : *relative) {
        if (element.empty()) continue;  // a trailing separator
        // A root name or root directory inside the relative form means it is not purely relative.
        if (element == relative->root_name() || element == relative->root_directory()) return fail(kRootRequiresRelative);
        // Dot components are refused, not resolved.
        if (element == "." || element == "..") return fail(kRootRequiresNormalized);
        out.push_back(element_text(element));
        ++names;
    }
    // The relative form was converted for comparison; the names are checked as the root spells them.
    if (!native_is_unicode(*relative) || !native_is_unicode(root)) {
        auto texts = trailing_name_texts(root, names);
        if (!texts) return fail(kRootRequiresUnicode);
        // The root's own names are the trustworthy spelling when the root is Unicode below the home.
        out = std::move(*texts);
    }
    return std::optional<std::vector<std::string>>(std::move(out));
}

RootCheck check_automatic_cleanup_root(const fs::path& root, const fs::path& home) {
    return check_home_policy(root, home, kAutomaticOwnsHome, kAutomaticOwnsProtected, false);
}

RootCheck check_custom_cleanup_root(const fs::path& root, const fs::path& home) {
    return check_home_policy(root, home, kCustomOwnsHome, kCustomOwnsProtected, true);
}

Result<fs::path, std::string> cleanup_policy_home() {
    auto profile = platform::resolve_user_profile();
    if (!profile) return Unexpected(std::move(profile.error().message));
    return std::move(*profile);
}

RootCheck check_automatic_cleanup_root_of_user(const fs::path& root) {
    auto home = cleanup_policy_home();
    if (!home) return Unexpected(std::move(home.error()));
    // The root is checked against whichever spelling of the home contains it.
    return check_automatic_cleanup_root(root, home_containing(root, *home));
}

RootCheck check_custom_cleanup_root_of_user(const fs::path& root) {
    auto home = cleanup_policy_home();
    if (!home) return Unexpected(std::move(home.error()));
    return check_custom_cleanup_root(root, home_containing(root, *home));
}

RootCheck check_catalog_cleanup_root(const fs::path& root) {
    // The platform guard runs first, and its failure is returned before the home is resolved.
    if (auto guarded = platform::check_cleanup_root_protection(root); !guarded) {
        return Unexpected(std::move(guarded.error().message));
    }
    return check_automatic_cleanup_root_of_user(root);
}

Result<fs::path, std::string> validate_custom_cleanup_root(const fs::path& root) {
    return validate_custom_cleanup_root(root, system_path_guard_source());
}

Result<fs::path, std::string> validate_custom_cleanup_root(const fs::path& root, const PathGuardSource& source) {
    // The link check runs on the root as written, before the entry facts are read and before
    // resolution.
    if (auto checked = ensure_root_has_no_links(root, source); !checked) {
        return Unexpected(std::move(checked.error().message));
    }
    auto facts = source.entry_facts(root);
    if (!facts) return Unexpected(facts.error().display());
    // Requires the directory attribute without the reparse-point attribute, so a reparse point
    // fails even when it is also marked as a directory.
    if ((facts->attributes & platform::kAttributeDirectory) == 0 ||
        (facts->attributes & platform::kAttributeReparsePoint) != 0) {
        return fail(kCustomRootNotDirectory);
    }
    auto resolved = resolve_link_free_root(root, source);
    if (!resolved) return Unexpected(std::move(resolved.error().message));
    if (auto guarded = platform::check_custom_cleanup_root_protection(*resolved); !guarded) {
        return Unexpected(std::move(guarded.error().message));
    }
    // The home policy sees the resolved root, matching the canonical roots it expects, and that
    // resolved path is what the caller receives.
    if (auto policy = check_custom_cleanup_root_of_user(*resolved); !policy) return Unexpected(std::move(policy.error()));
    return std::move(*resolved);
}

}  // namespace sorrelbay::core::cleanup::rules
