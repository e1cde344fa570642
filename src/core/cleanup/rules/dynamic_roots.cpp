// Root entries expanded to paths: static roots as resolved, child-directory roots from a real
// listing of their parent.

#include <algorithm>
#include <chrono>

#include "core/cleanup/rules/log_form.hpp"
#include "core/cleanup/rules/root_resolution.hpp"
#include "core/shared/path_guard.hpp"
#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/directory_listing.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// The log target for every debug event written in this file.
constexpr std::string_view kCatalogTarget = "sorrelbay_core::cleanup::rules::declarative_catalog";

// Only a plain directory may be a child: no link, junction, offline or recall-on-access entry.
constexpr std::uint32_t kChildAttributeMask = platform::kAttributeDirectory | platform::kAttributeReparsePoint |
                                              platform::kAttributeOffline | platform::kAttributeRecallOnOpen |
                                              platform::kAttributeRecallOnDataAccess;

// The listing of one dynamic root's parent and the position reached in it.
struct DynamicRootListing {
    // Points at the caller's root entry (the `root` argument of expand_rule_roots), so that entry
    // must outlive the listing.
    const DeclarativeRootSource* root = nullptr;
    std::filesystem::path parent;
    // Consumed in listing order; `next` is the index of the first entry not yet examined.
    std::vector<platform::DirectoryListingItem> items;
    std::size_t next = 0;
};

// The next accepted child, or none at the end of the listing.
std::optional<std::filesystem::path> next_dynamic_root_child(DynamicRootListing& listing) {
    while (listing.next < listing.items.size()) {
        auto& item = listing.items[listing.next++];
        // An entry whose read failed is logged at debug level and skipped; it never fails the
        // expansion.
        if (!item) {
            SORRELBAY_LOG(log::Level::Debug, kCatalogTarget,
                          log::Event("cleanup_dynamic_root_entry_skipped")
                              .raw("root", path_log_form(listing.parent))
                              .raw("error", quoted_log_text(util::bounded_text_of_io_error(item.error())))
                              .text());
            continue;
        }
        if (!item->attributes) continue;  // metadata unreadable: skipped without an event
        std::uint32_t attributes = *item->attributes;
        // A child on another file system lies above every root built from it (suffixes are never
        // empty), so the guard's rule for mounts above a root decides.
        if (item->other_file_system) attributes &= ~platform::kAttributeReparsePoint;
        // The child must be a directory with none of the link, offline or recall bits set. For
        // example, Directory plus ReparsePoint on the same file system is rejected. Across file
        // systems the reparse bit was cleared above, so the entry goes on to the mount check.
        if ((attributes & kChildAttributeMask) != platform::kAttributeDirectory) continue;
        if (!dynamic_child_name_matches(*listing.root, item->path)) continue;
        if (item->other_file_system) {
            // The child is skipped both when the mount check fails and when it returns false.
            auto accepted = mount_point_accepted_above_root(item->path);
            if (!accepted || !*accepted) continue;
        }
        // Moving the path out is safe because `next` has already advanced past this entry.
        return std::move(item->path);
    }
    return std::nullopt;
}

// Splits a suffix on either slash and drops empty pieces. For example, "Cache//Data/" gives
// "Cache" and "Data".
std::vector<std::filesystem::path> suffix_pieces(std::string_view suffix) {
    std::vector<std::filesystem::path> pieces;
    std::size_t start = 0;
    // The `<=` lets the loop reach a final piece that has no separator after it; the loop ends
    // through the break once no separator remains.
    while (start <= suffix.size()) {
        const std::size_t separator = suffix.find_first_of("/\\", start);
        const std::size_t end = separator == std::string_view::npos ? suffix.size() : separator;
        if (end > start) pieces.push_back(path_from_utf8(suffix.substr(start, end - start)));
        if (separator == std::string_view::npos) break;
        start = separator + 1;
    }
    return pieces;
}

}  // namespace

// The name is converted lossily, so a name that is not valid Unicode is still tested. Exact names
// are checked for equal size before the ASCII case-insensitive comparison.
bool dynamic_child_name_matches(const DeclarativeRootSource& root, const std::filesystem::path& child) {
    const std::string name = util::path_text_lossy(child.filename());
    if (root.include_all_children) return true;
    for (const auto& accepted : root.child_names) {
        if (accepted.size() == name.size() && util::ascii_equals_ignore_case(accepted, name)) return true;
    }
    for (const auto& prefix : root.child_prefixes) {
        if (util::ascii_starts_with_ignore_case(name, prefix)) return true;
    }
    return false;
}

Result<std::vector<std::filesystem::path>, std::string> expand_rule_roots(const RootEnvironment& environment,
                                                                         const DeclarativeRootSource& root) {
    // A template resolution error is passed on unchanged.
    auto resolved = resolve_root_template(environment, root.template_text);
    if (!resolved) return Unexpected(std::move(resolved).error());
    // A static root becomes one path without touching the disk.
    if (root.kind == DeclarativeRootKind::Static) return std::vector<std::filesystem::path>{std::move(*resolved)};

    const auto started = std::chrono::steady_clock::now();
    DynamicRootListing listing;
    listing.root = &root;
    listing.parent = std::move(*resolved);
    SORRELBAY_LOG(log::Level::Debug, kCatalogTarget,
                  log::Event("cleanup_dynamic_root_enumeration_started").raw("root", path_log_form(listing.parent)).text());

    auto items = platform::list_directory_entries(listing.parent);
    if (!items) {
        // A missing parent yields no roots, not an error. Any other listing failure fails the call
        // with the parent path and the error text.
        if (items.error().kind() == platform::IoErrorKind::NotFound) return std::vector<std::filesystem::path>{};
        return Unexpected("failed to enumerate dynamic root " + path_log_form(listing.parent) + ": " +
                          items.error().display());
    }
    listing.items = std::move(*items);

    std::vector<std::filesystem::path> children;
    while (auto child = next_dynamic_root_child(listing)) children.push_back(std::move(*child));
    std::vector<std::pair<std::string, std::filesystem::path>> keyed;
    keyed.reserve(children.size());
    for (auto& child : children) keyed.emplace_back(util::path_text_lossy(child.filename()), std::move(child));
    // Sorts by the lossy filename bytes, so the order of the result does not depend on the listing
    // order. Equal keys keep their listing order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const auto elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    SORRELBAY_LOG(log::Level::Debug, kCatalogTarget,
                  log::Event("cleanup_dynamic_root_enumeration_finished")
                      .raw("root", path_log_form(listing.parent))
                      .field("child_count", static_cast<std::uint64_t>(keyed.size()))
                      .field("elapsed_ms", elapsed_ms)
                      .text());

    std::vector<std::filesystem::path> roots;
    // The result has exactly one entry per accepted child and suffix.
    roots.reserve(keyed.size() * root.suffixes.size());
    // Grouped by child, with suffixes in declared order. For children "a" and "b" with suffixes
    // "x" and "y/z", the result is a/x, a/y/z, b/x, b/y/z.
    for (const auto& [name, child] : keyed) {
        for (const auto& suffix : root.suffixes) {
            std::filesystem::path path = child;
            for (const auto& piece : suffix_pieces(suffix)) path /= piece;
            roots.push_back(std::move(path));
        }
    }
    return roots;
}

}  // namespace sorrelbay::core::cleanup::rules
