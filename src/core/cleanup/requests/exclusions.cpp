/*
 * Turns the user's exclusion texts into a policy of outermost directory roots and answers whether
 * a path falls within or overlaps that policy. build_exclusion_policy trims each text, insists on
 * an absolute form, probes existence through the path guard source, then keeps a missing path as
 * requested or resolves an existing one to its link-free form, which must be a directory. Each
 * accepted root passes through add_outermost_path, so no kept root nests in another. The
 * one-argument overload uses the system path guard source, and the derived roots come from
 * collect_exclusion_root_expansions, which returns an empty list.
 */
#include "core/cleanup/requests/exclusions.hpp"

#include <algorithm>

#include "core/cleanup/requests/request_paths.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "core/shared/path_text.hpp"
#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "sorrelbay_core::cleanup::exclusions";

// Writes one warning event with the bounded path, the reason and the outcome "blocked"; the
// "error" field is added only when an error text is passed.
void log_rejected(const fs::path& path, std::string_view reason, const std::string* error_value = nullptr) {
    SORRELBAY_LOG(log::Level::Warn, kTarget, [&] {
        log::Event event("cleanup_exclusion_rejected");
        event.raw("path", bounded_log_value_of_path(path)).raw("reason", reason);
        if (error_value != nullptr) event.raw("error", *error_value);
        return std::move(event.raw("outcome", "blocked")).text();
    }());
}

// Every rejection here carries InvalidRequest except a failed inspection, which is reported as
// Unavailable.
CoreError invalid_request(std::string message) { return CoreError(std::move(message), CoreErrorCode::InvalidRequest); }

}  // namespace

CoreResult<CleanupExclusions> build_exclusion_policy(const std::vector<std::string>& texts) {
    return build_exclusion_policy(texts, system_path_guard_source());
}

CoreResult<CleanupExclusions> build_exclusion_policy(const std::vector<std::string>& texts,
                                                     const PathGuardSource& source) {
    // The count is checked before any path is looked at, so 51 texts are refused even when each of
    // them would be valid.
    if (texts.size() > kExclusionPathLimit) {
        SORRELBAY_LOG(log::Level::Warn, kTarget,
                      log::Event("cleanup_exclusion_rejected")
                          .field("requested_count", static_cast<std::uint64_t>(texts.size()))
                          .field("limit", static_cast<std::uint64_t>(kExclusionPathLimit))
                          .raw("reason", "tooManyPaths")
                          .raw("outcome", "blocked")
                          .text());
        return Unexpected(invalid_request(std::string(kTooManyExclusionPaths)));
    }

    std::vector<fs::path> roots;
    std::uint32_t unavailable = 0;
    for (const std::string& text : texts) {
        const std::string_view trimmed = util::trim_white_space(text);
        // The path is built before the emptiness test so the rejection log can still show what was
        // asked; for example "  /tmp  " is trimmed to "/tmp" first.
        const fs::path requested = path_from_request_text(trimmed);
        if (trimmed.empty() || !is_absolute_request_path(trimmed)) {
            log_rejected(requested, "emptyOrNotAbsolute");
            return Unexpected(invalid_request(std::string(kExclusionNotAbsolute)));
        }

        // Existence follows links, as any look at a path does; a link on the way is refused below.
        fs::path carried;
        // Used only as an existence probe: its canonical result is not kept, since
        // resolve_link_free_root resolves the path again below.
        auto exists = source.canonicalize(requested);
        // A path that does not exist is counted as unavailable and kept in its requested form
        // without any directory check, so the directory stays protected if it is restored later.
        if (!exists && exists.error().kind() == platform::IoErrorKind::NotFound) {
            ++unavailable;
            SORRELBAY_LOG(log::Level::Info, kTarget,
                          log::Event("cleanup_exclusion_unavailable")
                              .raw("path", bounded_log_value_of_path(requested))
                              .raw("outcome", "retained_if_restored")
                              .text());
            carried = requested;
        } else if (!exists) {
            const std::string error_value = bounded_log_value_of_error(exists.error());
            log_rejected(requested, "inspectFailed", &error_value);
            return Unexpected(CoreError(std::string(kExclusionInspectFailedPrefix) + bounded_log_value_of_path(requested) +
                                            ": " + exists.error().display(),
                                        CoreErrorCode::Unavailable));
        } else {
            auto resolved = resolve_link_free_root(requested, source);
            if (!resolved) {
                const std::string error_value = bounded_log_value_of_error(resolved.error().message);
                log_rejected(requested, "canonicalizeFailed", &error_value);
                return Unexpected(invalid_request(resolved.error().message));
            }
            auto facts = source.entry_facts(*resolved);
            // Metadata that cannot be read is refused in the same way as an entry that is not a
            // directory.
            if (!facts || (facts->attributes & platform::kAttributeDirectory) == 0) {
                log_rejected(requested, "notDirectory");
                return Unexpected(invalid_request(std::string(kExclusionNotDirectory)));
            }
            carried = std::move(*resolved);
        }
        // For example, with roots [/a/b], adding /a leaves [/a], and adding /a/c after that
        // changes nothing.
        add_outermost_path(roots, std::move(carried));
    }

    // Reached only when every text was accepted, because any failure above has already returned.
    for (const fs::path& root : roots) {
        SORRELBAY_LOG(log::Level::Info, kTarget,
                      log::Event("cleanup_exclusion_root_resolved").raw("path", bounded_log_value_of_path(root)).text());
    }
    SORRELBAY_LOG(log::Level::Info, kTarget,
                  log::Event("cleanup_exclusions_resolved")
                      .field("requested_count", static_cast<std::uint64_t>(texts.size()))
                      .field("protected_root_count", static_cast<std::uint64_t>(roots.size()))
                      .field("unavailable_count", unavailable)
                      .text());

    CleanupExclusions policy;
    // The derived roots are computed before `roots` is moved out on the next line, which would
    // otherwise leave them nothing to derive from.
    policy.derived_roots = collect_exclusion_root_expansions(roots);
    policy.roots = std::move(roots);
    return policy;
}

bool path_within_exclusions(const CleanupExclusions& exclusions, const fs::path& path) {
    // The plain roots are tried before the derived ones; the first root that contains the path
    // ends the search.
    for (const auto* list : {&exclusions.roots, &exclusions.derived_roots}) {
        for (const fs::path& root : *list) {
            if (platform::platform_path_is_within(path, root)) return true;
        }
    }
    return false;
}

bool path_overlaps_exclusions(const CleanupExclusions& exclusions, const fs::path& path) {
    return path_overlaps_listed_paths(exclusions, path);
}

// The argument is ignored and the result is always empty.
std::vector<fs::path> collect_exclusion_root_expansions(const std::vector<fs::path>& /*roots*/) { return {}; }

void retain_paths_not_within(std::vector<fs::path>& paths, const fs::path& path) {
    // erase_if removes the matching entries in place and keeps the order of the rest.
    std::erase_if(paths, [&](const fs::path& listed) { return platform::platform_path_is_within(listed, path); });
}

void add_outermost_path(std::vector<fs::path>& paths, fs::path path) {
    const bool covered = std::any_of(paths.begin(), paths.end(), [&](const fs::path& listed) {
        return platform::platform_path_is_within(path, listed);
    });
    // The covered check comes first, so a duplicate leaves the list exactly as it was instead of
    // moving the entry to the end.
    if (covered) return;
    retain_paths_not_within(paths, path);
    paths.push_back(std::move(path));
}

}  // namespace sorrelbay::core::cleanup
