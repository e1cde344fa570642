/*
 * Builds package facts for Scoop installations. Each root's apps directory is listed under one
 * entry budget shared by all roots, and each directory entry with a non-blank name becomes a fact.
 * Its version comes from current/install.json, then current/manifest.json, then the name of the
 * directory that current resolves to. An uninstall target is added only for current-user
 * applications other than scoop itself, and only when both the application's marker files and
 * scoop's script give a digest. Budget exhaustion, cancellation, a failed listing or an unreadable
 * entry clear inventory.complete, and the facts gathered so far are kept.
 */
#include <array>
#include <system_error>

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/directory_listing.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/package_evidence.hpp"
#include "platform/package_files.hpp"
#include "platform/package_source_collection.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

// Links are followed, so a junction to a directory counts. Any filesystem error answers false
// instead of throwing.
bool is_directory_following_links(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The first member with the name decides the answer. If its value is not a string the answer is
// none, and no later member of that name is tried.
std::optional<std::string> string_member(const std::optional<util::json::JsonContent>& document,
                                         std::string_view name) {
    if (!document || document->kind != util::json::JsonContentKind::Object) return std::nullopt;
    for (const auto& [key, value] : document->members) {
        if (key == name) {
            if (value.kind != util::json::JsonContentKind::String) return std::nullopt;
            return value.text;
        }
    }
    return std::nullopt;
}

// The version the "current" junction points at: its target directory's name.
std::optional<std::string> version_of_current_directory(const std::filesystem::path& current) {
    const auto canonical = canonicalize_path(current);
    if (!canonical || !canonical->has_filename()) return std::nullopt;
    const std::string name(util::trim_white_space(util::path_text_lossy(canonical->filename())));
    // A path that resolves to a directory still named current, in any letter case, gives no
    // version.
    if (name.empty() || util::ascii_equals_ignore_case(name, "current")) return std::nullopt;
    return name;
}

PackageSourceFact scoop_fact(const ScoopRoot& root, const std::string& name, const std::filesystem::path& directory,
                             const std::optional<std::string>& scoop_marker) {
    const std::filesystem::path current = directory / "current";
    const std::array<std::filesystem::path, 2> files{current / "install.json", current / "manifest.json"};
    const auto install = read_package_json_bounded(files[0]);
    const auto manifest = read_package_json_bounded(files[1]);
    PackageSourceFact fact;
    fact.source = PackageSourceKind::Scoop;
    fact.identifier = std::string(scoop_scope_text(root.scope)) + ":" + name;
    fact.name = name;
    fact.version = string_member(install, "version");
    if (!fact.version) fact.version = string_member(manifest, "version");
    if (!fact.version) fact.version = version_of_current_directory(current);
    if (is_directory_following_links(current)) fact.location = current;
    fact.modified_ms = modified_time_millis(current);
    fact.surfaced = true;
    // Scoop itself, and machine-wide applications, are not removed through this inventory.
    if (name != "scoop" && root.scope == ScoopScope::CurrentUser && scoop_marker) {
        if (auto marker = package_marker_digest(files)) {
            fact.uninstall_target = ScoopApplicationSource{name, root.path, std::move(*marker), *scoop_marker, 0, false};
        }
    }
    return fact;
}

}  // namespace

void collect_scoop_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                         const std::vector<ScoopRoot>& roots) {
    // The budget is shared across roots. Once it is used up, the remaining roots are not visited
    // and the inventory is marked incomplete.
    std::uint64_t budget = kPackageSourceEntryLimit;
    for (const auto& root : roots) {
        if (budget == 0 || util::is_cancellation_requested(cancellation)) {
            inventory.complete = false;
            return;
        }
        const std::filesystem::path apps = root.path / "apps";
        if (!is_directory_following_links(apps)) continue;
        // One item more than the budget tells a directory that exceeds it from one that fits.
        auto listing = list_directory_entries(apps, budget + 1);
        // The source counts as detected once an apps directory exists, even when listing it fails.
        inventory.detect(kSourceScoop);
        if (!listing) {
            inventory.complete = false;
            continue;
        }
        std::optional<std::string> scoop_marker;
        if (root.scope == ScoopScope::CurrentUser) {
            const std::array<std::filesystem::path, 1> script{apps / "scoop" / "current" / "bin" / "scoop.ps1"};
            scoop_marker = package_marker_digest(script);
        }
        for (auto& item : *listing) {
            if (budget == 0 || util::is_cancellation_requested(cancellation)) {
                inventory.complete = false;
                break;
            }
            // The budget is charged before the entry is checked, so unreadable entries and entries
            // that are not directories use it up too.
            --budget;
            if (!item) {
                inventory.complete = false;
                continue;
            }
            const std::string name(util::trim_white_space(util::path_text_lossy(item->path.filename())));
            if (name.empty() || !is_directory_following_links(item->path)) continue;
            inventory.facts.push_back(scoop_fact(root, name, item->path, scoop_marker));
        }
    }
}

}  // namespace sorrelbay::platform
