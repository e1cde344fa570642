/*
 * Merges package-manager facts into the application record map. Each fact runs through an ordered
 * chain of single-match tests. A match enriches that record in place, with more fields the more
 * direct the match. An unmatched fact becomes a new record or is counted, depending on its source.
 * Records added for earlier facts can be matched by later ones.
 */
#include "platform/package_reconciliation.hpp"

#include <algorithm>
#include <functional>

#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "platform/application_matching.hpp"
#include "platform/saturating.hpp"
#include "platform/tagged_names.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kReconciliationLogTarget = "sorrelbay_platform::windows::package_reconciliation";

// How a match was found; merge_fact uses it to decide how much of the fact to copy.
enum class MatchKind : std::uint8_t { Reference, Location, WingetCandidate, SameApplication };

using RecordTest = std::function<bool(const InstalledApplication&)>;

// The one record that passes, or none when no record or several do.
std::optional<std::string> single_match(const ApplicationRecordMap& records, const RecordTest& test) {
    std::optional<std::string> found;
    for (const auto& [key, record] : records) {
        if (!test(record)) continue;
        // A second passing record ends the scan at once, so an ambiguous test gives none whatever
        // the map's order.
        if (found) return std::nullopt;
        found = key;
    }
    return found;
}

// The one id of the list, or none when it holds none or several.
std::optional<std::string> single_id(std::vector<std::string> ids) {
    if (ids.size() != 1) return std::nullopt;
    return std::move(ids.front());
}

// True when the install location, or the directory of any listed executable, is the fact's
// location once both are canonicalized.
bool located_at(const InstalledApplication& record, const std::filesystem::path& location) {
    if (record.install_location && same_path_after_canonicalize(*record.install_location, location)) return true;
    return std::any_of(record.executables.begin(), record.executables.end(), [&](const std::filesystem::path& file) {
        return file.has_parent_path() && same_path_after_canonicalize(file.parent_path(), location);
    });
}

struct Match {
    std::string key;
    MatchKind kind;
};

// Ambiguity at one step is treated like no match and falls through to the next, so a reference
// held by two records can still match by location.
std::optional<Match> find_match(const PackageSourceFact& fact, const ApplicationRecordMap& records) {
    if (auto key = single_match(records, [&](const InstalledApplication& record) {
            return has_package_reference(record.package_references, fact.source, fact.identifier);
        })) {
        return Match{std::move(*key), MatchKind::Reference};
    }
    if (fact.location) {
        if (auto key = single_match(records, [&](const InstalledApplication& record) {
                return located_at(record, *fact.location);
            })) {
            return Match{std::move(*key), MatchKind::Location};
        }
    }
    // Scoop facts never match by the winget rule or by name and version.
    if (fact.source == PackageSourceKind::Scoop) return std::nullopt;
    if (fact.source == PackageSourceKind::Winget) {
        if (auto key = single_id(collect_application_ids_matching(records, fact))) {
            return Match{std::move(*key), MatchKind::WingetCandidate};
        }
    }
    if (auto key = single_match(records, [&](const InstalledApplication& record) {
            return application_records_describe_same_application(fact, record);
        })) {
        return Match{std::move(*key), MatchKind::SameApplication};
    }
    return std::nullopt;
}

void merge_fact(InstalledApplication& record, PackageSourceFact& fact, MatchKind kind) {
    // Every kind except SameApplication counts as tied. Only tied matches add the fact's
    // reference, identifier and location.
    const bool tied = kind != MatchKind::SameApplication;
    if (tied) {
        if (!has_package_reference(record.package_references, fact.source, fact.identifier)) {
            record.package_references.push_back({fact.identifier, fact.source});
        }
        // Identifiers compare with ASCII case ignored, so "Foo.Bar" is not added again to a record
        // that has "foo.bar".
        const bool named = std::any_of(record.identifiers.begin(), record.identifiers.end(), [&](const std::string& had) {
            return util::ascii_equals_ignore_case(had, fact.identifier);
        });
        if (!named) record.identifiers.push_back(fact.identifier);
    }
    // The larger size is kept: record 0 and fact 5,000 give 5,000.
    record.estimated_size_bytes = std::max(record.estimated_size_bytes, fact.size_bytes);
    // Version and date only fill gaps and never overwrite the record's own values.
    if (!record.version && fact.version) record.version = fact.version;
    if (!record.install_date_ms && fact.modified_ms) record.install_date_ms = fact.modified_ms;
    if (tied && !record.install_location) record.install_location = fact.location;
    // Only a reference or location match replaces the uninstall source, and only when the record
    // has no application source. A winget candidate or a name match keeps the record's own source.
    if ((kind == MatchKind::Reference || kind == MatchKind::Location) && !has_application_source(record.source)) {
        // The target is moved out of the fact, which is not read again afterwards.
        record.source = std::move(fact.uninstall_target);
    }
}

const char* source_text(PackageSourceKind kind) {
    switch (kind) {
        case PackageSourceKind::Steam: return "steam";
        case PackageSourceKind::Scoop: return "scoop";
        case PackageSourceKind::Chocolatey: return "chocolatey";
        // Winget and any other kind give nullptr, which keeps those facts from becoming records.
        default: return nullptr;
    }
}

void add_record(PackageSourceFact fact, const char* source, ApplicationRecordMap& records) {
    const std::string lower_id = util::ascii_lowercase(fact.identifier);
    InstalledApplication record;
    // The identifier is lowercased in both the id and the map key, so "Foo" and "foo" from one
    // source share a key.
    record.application_id = "windows-" + std::string(source) + ":" + lower_id;
    record.source_key = fact.identifier;
    record.identifiers = {fact.identifier, fact.name};
    record.package_references = {{fact.identifier, fact.source}};
    record.name = std::move(fact.name);
    record.version = std::move(fact.version);
    record.estimated_size_bytes = fact.size_bytes;
    record.install_date_ms = fact.modified_ms;
    record.install_location = fact.location;
    record.icon_path = std::move(fact.location);
    record.uninstaller_classification = kUninstallerNotRefused;
    record.source = std::move(fact.uninstall_target);
    // insert_or_assign replaces any record already under the key, so a later fact with a
    // case-variant identifier overwrites an earlier one.
    records.insert_or_assign("package-source:" + std::string(source) + ":" + lower_id, std::move(record));
}

void log_not_surfaced(const char* source, std::uint64_t count) {
    // A zero count logs nothing.
    if (count == 0) return;
    SORRELBAY_LOG(log::Level::Debug, kReconciliationLogTarget,
                  log::Event("windows_package_source_facts_not_surfaced").raw("source", source).field("count", count).text());
}

}  // namespace

void reconcile_package_source_facts(std::vector<PackageSourceFact> facts, ApplicationRecordMap& records) {
    std::uint64_t winget_unmatched = 0;
    std::uint64_t chocolatey_unmatched = 0;
    for (auto& fact : facts) {
        if (auto match = find_match(fact, records)) {
            // The key came from iterating `records`, so `at` finds it.
            merge_fact(records.at(match->key), fact, match->kind);
            continue;
        }
        // An unmatched winget fact is only counted. An unmatched Chocolatey fact is counted when
        // it is not surfaced and added as a record when it is. Scoop and Steam facts are added.
        if (fact.source == PackageSourceKind::Winget) {
            winget_unmatched = saturating_add(winget_unmatched, 1);
        } else if (fact.source == PackageSourceKind::Chocolatey && !fact.surfaced) {
            chocolatey_unmatched = saturating_add(chocolatey_unmatched, 1);
        } else if (const char* source = source_text(fact.source)) {
            add_record(std::move(fact), source, records);
        }
    }
    log_not_surfaced("chocolatey", chocolatey_unmatched);
    log_not_surfaced("winget", winget_unmatched);
}

}  // namespace sorrelbay::platform
