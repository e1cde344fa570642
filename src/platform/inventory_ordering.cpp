/*
 * Implements the inventory's sort and dedup orders. The path sorts compute each path's text key
 * once, pair it with the moved path, stable-sort the pairs and move the paths back. That way a
 * costly key such as the platform path key is not recomputed for every comparison. Dedup keeps
 * only the first of each run of equal neighbours, so a list must be sorted first for every
 * duplicate to go.
 */
#include "platform/inventory_ordering.hpp"

#include <algorithm>
#include <utility>

#include "base/path_component_order.hpp"
#include "base/ascii_order.hpp"
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::platform {

namespace {

// The path's text in the syntax of the build target.
std::string path_text(const std::filesystem::path& path) {
#if defined(_WIN32)
    // On Windows the native UTF-16 text is copied into a u16string and converted lossily. Invalid
    // UTF-16 therefore still yields a text rather than a failure.
    const std::wstring& native = path.native();
    return util::utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
#else
    return path.native();
#endif
}

// These are the component rules that sort_paths and dedup_paths apply, matching the syntax of the
// text path_text produces.
constexpr core::PathSyntax kTargetSyntax =
#if defined(_WIN32)
    core::PathSyntax::Windows;
#else
    core::PathSyntax::Posix;
#endif

// Sorts by a text computed once per element.
template <typename TextOf, typename Less>
void sort_by_text(std::vector<std::filesystem::path>& paths, TextOf text_of, Less less) {
    std::vector<std::pair<std::string, std::filesystem::path>> keyed;
    keyed.reserve(paths.size());
    // Each path is moved into its pair, and the sorted pairs move the paths back into the same
    // slots. The vector's size never changes.
    for (auto& path : paths) keyed.emplace_back(text_of(path), std::move(path));
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

}  // namespace

void sort_tagged_names(std::vector<PackageReference>& references) {
    std::stable_sort(references.begin(), references.end(), [](const PackageReference& a, const PackageReference& b) {
        // The kind is compared as its byte value before the package ids are.
        return core::kind_then_ascii_case_insensitive_less(static_cast<std::uint8_t>(a.kind), a.package_id,
                                                           static_cast<std::uint8_t>(b.kind), b.package_id);
    });
}

void sort_scoop_roots(std::vector<ScoopRoot>& roots) {
    std::vector<std::pair<std::string, ScoopRoot>> keyed;
    keyed.reserve(roots.size());
    for (auto& root : roots) keyed.emplace_back(platform_path_key(root.path), std::move(root));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // Ties on the key fall to scope with greater-than, so for one directory the root with the
        // larger scope value comes first. A following dedup by path key would keep that root.
        return a.second.scope > b.second.scope;
    });
    for (std::size_t i = 0; i < roots.size(); ++i) roots[i] = std::move(keyed[i].second);
}

void sort_strings(std::vector<std::string>& texts) { std::stable_sort(texts.begin(), texts.end()); }

void sort_strings_ascii_case_insensitive(std::vector<std::string>& texts) {
    std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return core::ascii_case_insensitive_less(a, b);
    });
}

void sort_application_records_by_name(std::vector<InstalledApplication>& records) {
    std::stable_sort(records.begin(), records.end(), [](const InstalledApplication& a, const InstalledApplication& b) {
        return core::ascii_case_insensitive_less(a.name, b.name);
    });
}

void sort_directory_listing_entries(std::vector<DirectoryListingFacts>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const DirectoryListingFacts& a, const DirectoryListingFacts& b) {
        // This is a full lexicographic order over all three fields. Entries that compare equal
        // here are therefore also equal by the defaulted operator==.
        if (a.name != b.name) return a.name < b.name;
        if (a.size != b.size) return a.size < b.size;
        return a.modified < b.modified;
    });
}

void sort_paths_by_key(std::vector<std::filesystem::path>& paths) {
    // The path keys are compared as plain std::string bytes.
    sort_by_text(paths, platform_path_key, [](const std::string& a, const std::string& b) { return a < b; });
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
    sort_by_text(paths, path_text, [](const std::string& a, const std::string& b) {
        return core::compare_path_components(a, b, kTargetSyntax) < 0;
    });
}

namespace {

template <typename Equal>
void dedup_neighbours(std::vector<std::filesystem::path>& paths, Equal equal) {
    // std::unique applies `equal` only to neighbours and keeps the first of each run. Erasing the
    // tail then removes the leftover elements.
    const auto end = std::unique(paths.begin(), paths.end(), equal);
    paths.erase(end, paths.end());
}

}  // namespace

void dedup_paths(std::vector<std::filesystem::path>& paths) {
    dedup_neighbours(paths, [](const std::filesystem::path& a, const std::filesystem::path& b) {
        // Both texts are recomputed for every comparison. Passing both through path_text keeps the
        // rules identical to sort_paths.
        return core::compare_path_components(path_text(a), path_text(b), kTargetSyntax) == 0;
    });
}

void dedup_equivalent_paths(std::vector<std::filesystem::path>& paths) {
    // Neighbours count as equal when platform_paths_equivalent holds. On Windows this includes
    // paths that differ only in letter case, because the keys are case-folded.
    dedup_neighbours(paths, platform_paths_equivalent);
}

}  // namespace sorrelbay::platform
