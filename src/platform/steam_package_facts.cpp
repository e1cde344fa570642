/*
 * Collects package-source facts for Steam applications. It lists each Steam library's steamapps
 * folder, reads every appmanifest_*.acf file there, and turns each manifest's appid, name and
 * installdir into a fact located under steamapps/common. One entry budget caps how many directory
 * entries are examined across all libraries together, and cancellation is checked before each
 * library and each entry. A library that cannot be listed, an entry that cannot be read, or a
 * manifest lacking the required values marks the inventory incomplete; none of them ends the
 * collection.
 */
#include <algorithm>
#include <limits>

#include "base/path_text.hpp"
#include "base/utf.hpp"
#include "platform/directory_listing.hpp"
#include "platform/package_files.hpp"
#include "platform/package_source_collection.hpp"

namespace sorrelbay::platform {

namespace {

constexpr std::string_view kManifestPrefix = "appmanifest_";
constexpr std::string_view kManifestSuffix = ".acf";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal with an optional leading '+'; none for anything else or on overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks for overflow before multiplying: value * 10 + digit fits only while value <= (max
        // - digit) / 10. The largest uint64 text still parses, and any longer or larger number
        // gives none instead of wrapping.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The install directory names one folder below "common": no separator, no drive, not empty and
// not a dot step, so the location can never leave the library.
bool is_plain_install_directory(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos &&
           !util::contains_nul(name);
}

bool is_manifest_name(std::string_view name) {
    return name.size() >= kManifestPrefix.size() && name.starts_with(kManifestPrefix) &&
           name.ends_with(kManifestSuffix);
}

// The fact of one manifest, or none when it does not describe an application properly.
std::optional<PackageSourceFact> steam_fact(const std::filesystem::path& library, std::string_view manifest) {
    const auto id = vdf_text_value(manifest, "appid");
    const auto name = vdf_text_value(manifest, "name");
    const auto directory = vdf_text_value(manifest, "installdir");
    if (!id || !name || !directory) return std::nullopt;
    // A manifest whose installdir contains a separator, a drive colon or a dot step gives no fact
    // at all. Its location is never trimmed or repaired.
    if (!std::all_of(id->begin(), id->end(), is_ascii_digit) || !is_plain_install_directory(*directory)) {
        return std::nullopt;
    }
    PackageSourceFact fact;
    fact.source = PackageSourceKind::Steam;
    fact.identifier = std::string(*id);
    fact.name = std::string(*name);
    // An unparsable SizeOnDisk gives size zero rather than rejecting the manifest. A missing one
    // leaves the field at its default.
    if (const auto size = vdf_text_value(manifest, "SizeOnDisk")) fact.size_bytes = parse_decimal(*size).value_or(0);
    if (const auto updated = vdf_text_value(manifest, "LastUpdated")) {
        if (const auto seconds = parse_decimal(*updated)) {
            // LastUpdated is in seconds and becomes milliseconds, so 60 gives 60000. A product
            // that would overflow is clamped to the largest uint64 instead of wrapping.
            fact.modified_ms = *seconds > std::numeric_limits<std::uint64_t>::max() / 1000
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : *seconds * 1000;
        }
    }
    fact.location = library / "steamapps" / "common" / util::path_from_utf8(*directory);
    fact.surfaced = true;
    return fact;
}

}  // namespace

void collect_steam_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                         const std::optional<std::filesystem::path>& steam_root) {
    if (!steam_root) return;
    inventory.detect(kSourceSteam);
    const SteamLibraryList libraries = steam_library_folders(*steam_root);
    if (!libraries.complete) inventory.complete = false;
    // A single budget covers all libraries. Each listed entry costs one, manifest or not, and once
    // it reaches zero the walk stops and the inventory is marked incomplete.
    std::uint64_t budget = kPackageSourceEntryLimit;
    for (const auto& library : libraries.paths) {
        if (budget == 0 || util::is_cancellation_requested(cancellation)) {
            inventory.complete = false;
            return;
        }
        // Listing one entry more than the budget lets the loop notice a folder that holds more
        // than can be examined. That extra entry meets a zero budget and marks the inventory
        // incomplete.
        auto listing = list_directory_entries(library / "steamapps", budget + 1);
        if (!listing) {
            inventory.complete = false;
            continue;
        }
        for (auto& item : *listing) {
            if (budget == 0 || util::is_cancellation_requested(cancellation)) {
                inventory.complete = false;
                // This breaks rather than returns. The outer loop's check on the next library then
                // sees the zero budget or the cancellation and returns.
                break;
            }
            --budget;
            if (!item) {
                inventory.complete = false;
                continue;
            }
            if (!is_manifest_name(util::path_text_lossy(item->path.filename()))) continue;
            const auto bytes = read_package_file_bounded(item->path, kPackageFileLimit);
            std::optional<PackageSourceFact> fact;
            // A manifest that cannot be read within kPackageFileLimit, or is not UTF-8, is counted
            // the same way as one without the needed values.
            if (bytes && util::is_valid_utf8(*bytes)) fact = steam_fact(library, *bytes);
            if (!fact) {
                inventory.complete = false;
                continue;
            }
            inventory.facts.push_back(std::move(*fact));
        }
    }
}

}  // namespace sorrelbay::platform
