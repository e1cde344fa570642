/*
 * Builds the Chocolatey part of the package inventory by running the known choco listing command
 * against a pinned executable and parsing its "name|version" lines into facts. When a root is
 * known, each accepted package gets its lib directory, modification time and uninstall target.
 * Afterwards the dependencies declared in the packages' specifications decide which facts are
 * surfaced as applications. A failure to pin, build or run the command, or a nonzero exit, marks
 * the inventory incomplete and adds no facts. Cancellation or reaching the entry limit also marks
 * it incomplete, but keeps the facts already accepted.
 */
#include <set>
#include <system_error>

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/chocolatey_metadata.hpp"
#include "platform/command/controlled_command.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/package_source_collection.hpp"

namespace sorrelbay::platform {

namespace {

// The identifier under which the program's command and its quiet setting are looked up in the
// known-command table.
constexpr std::string_view kChocolateyCommand = "windows-chocolatey-inventory";

// The lines of the listing: cut at "\n" with one "\r" before it dropped; the empty piece after a
// final line feed is no line.
std::vector<std::string_view> listing_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // For "a|1\r\nb|2\n" the lines are "a|1" and "b|2". Text without a final line feed still
        // yields its last line.
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only one carriage return is dropped, and only when a line feed follows it, so a trailing
        // '\r' on an unterminated last line stays.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

PackageSourceFact chocolatey_fact(std::string_view name, std::string_view version,
                                  const std::optional<std::filesystem::path>& root, const PinnedExecutable& choco) {
    // The identifier and the display name are both the raw listed name. The location and uninstall
    // target stay empty when there is no root or the name is not plain.
    PackageSourceFact fact;
    fact.source = PackageSourceKind::Chocolatey;
    fact.identifier = std::string(name);
    fact.name = std::string(name);
    fact.version = std::string(version);
    // A name that is no plain package identifier never becomes a path below the root.
    if (root && is_chocolatey_package_name(name)) {
        const std::filesystem::path directory = *root / "lib" / util::path_from_utf8(name);
        std::error_code error;
        // A missing directory leaves the location and time unset, but the uninstall target is
        // still attempted.
        if (std::filesystem::is_directory(directory, error)) {
            fact.location = directory;
            fact.modified_ms = modified_time_millis(directory);
        }
        // The size estimate is 0 here, and the target exists only when the specification's marker
        // can be computed.
        if (auto target = build_chocolatey_uninstall_target(name, *root, choco, 0)) {
            fact.uninstall_target = std::move(*target);
        }
    }
    return fact;
}

}  // namespace

void collect_chocolatey_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                              const std::optional<std::filesystem::path>& executable,
                              const std::optional<std::filesystem::path>& root) {
    if (!executable) return;
    // The source counts as detected once choco is known, even when the listing below fails.
    inventory.detect(kSourceChocolatey);
    auto identity = capture_file_identity(*executable);
    if (!identity) {
        inventory.complete = false;
        return;
    }
    // Both the table entry and the built command are needed, because the entry supplies the quiet
    // flag used for the run.
    const auto* known = find_known_controlled_command(kChocolateyCommand);
    auto command = build_known_controlled_command(kChocolateyCommand, *identity, {}, cancellation);
    if (!known || !command) {
        inventory.complete = false;
        return;
    }
    const auto output = execute_controlled_command(*command, known->quiet);
    if (!output || output->exit_code != 0) {
        inventory.complete = false;
        return;
    }
    // Invalid UTF-8 in the output is replaced rather than rejecting the listing.
    const std::string text = util::utf8_lossy(output->stdout_data);
    std::vector<PackageSourceFact> accepted;
    for (const std::string_view line : listing_lines(text)) {
        if (util::is_cancellation_requested(cancellation)) {
            inventory.complete = false;
            break;
        }
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) continue;
        // Everything after the first '|' is the version, trimmed. Lines without a '|' are skipped.
        const std::string_view name = util::trim_white_space(line.substr(0, bar));
        const std::string_view version = util::trim_white_space(line.substr(bar + 1));
        if (name.empty() || version.empty()) continue;
        // The package manager itself, and extension packages that only extend it.
        if (util::ascii_equals_ignore_case(name, "chocolatey")) continue;
        if (util::ascii_lowercase(name).ends_with(".extension")) continue;
        // The limit is checked before adding, so at most kPackageSourceEntryLimit facts are kept
        // and the first line past it marks the listing incomplete.
        if (accepted.size() >= kPackageSourceEntryLimit) {
            inventory.complete = false;
            break;
        }
        accepted.push_back(chocolatey_fact(name, version, root, *identity));
    }
    std::set<std::string> dependencies;
    // Without a root no specification is read, so no package counts as a dependency.
    if (root) read_chocolatey_nuspec_dependencies(accepted, *root, dependencies);
    for (auto& fact : accepted) {
        // A package that is only there because another one needs it is no application of its own.
        fact.surfaced = has_application_source(fact.uninstall_target) &&
                        !dependencies.contains(util::ascii_lowercase(fact.identifier));
        inventory.facts.push_back(std::move(fact));
    }
}

}  // namespace sorrelbay::platform
