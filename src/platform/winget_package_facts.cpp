/*
 * Turns a winget export into package source facts. collect_winget_facts first marks the source as
 * detected and captures the executable's file identity. It then runs the known controlled command
 * to write a JSON export into a temporary file, deletes that file, and walks every package of
 * every source in the export. No failure is raised: each one clears inventory.complete, and
 * export_packages logs a warning with its reason and a "fallback" field. Facts use the trimmed
 * identifier as both identifier and name, and keep the version only when it is not blank.
 */
#include <chrono>
#include <string>

#include "platform/winget_export.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/atomic_file.hpp"
#include "platform/command/controlled_command.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/package_files.hpp"
#include "platform/package_source_collection.hpp"
#include "platform/inventory_log_targets.hpp"

namespace sorrelbay::platform {

namespace {

// Key into the known controlled commands: the definition (timeout, quiet flag) and the built
// command both come from it.
constexpr std::string_view kWingetCommand = "windows-winget-inventory";

// Builds the digits by prepending the last one each turn, e.g. 407 gives "7", "07", "407". The
// do/while makes zero come out as "0" instead of an empty string.
std::string decimal(UnixNanos value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Unique per process and moment, in the temporary directory.
std::filesystem::path export_file_path(const std::filesystem::path& temporary_directory) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch gives a negative count; clamping it to 0 keeps the unsigned
    // stamp from wrapping.
    const UnixNanos stamp = nanos < 0 ? 0 : static_cast<UnixNanos>(nanos);
    return temporary_directory / ("sorrelbay-winget-export-" + std::to_string(current_process_id()) + "-" +
                                  decimal(stamp) + ".json");
}

// Every "unavailable" warning goes to the package sources target with the same fallback field
// added.
void log_unavailable(log::Event event) {
    SORRELBAY_LOG(log::Level::Warn, kPackageSourcesLogTarget, std::move(event).raw("fallback", "registry_appx").text());
}

// Runs the export and decodes the file; logs why when there is no export.
std::optional<core::applications::WingetExport> export_packages(const PinnedExecutable& winget,
                                                                const std::filesystem::path& file,
                                                                const util::CancellationCheck& cancellation) {
    const auto* known = find_known_controlled_command(kWingetCommand);
    auto command = build_known_controlled_command(kWingetCommand, winget, {util::path_text_lossy(file)}, cancellation);
    // Both lookups run before this check, so a missing definition or a command that cannot be
    // built returns nothing without any log.
    if (!known || !command) return std::nullopt;
    // The timeout is only reported in the log; execution applies it from the command itself.
    const auto timeout_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(known->timeout).count());
    const auto output = execute_controlled_command(*command, known->quiet);
    if (!output) {
        // Cancellation ends quietly; every other error logs its status word.
        if (output.error() != ControlledCommandError::Cancelled) {
            log_unavailable(log::Event("windows_winget_inventory_unavailable")
                                .raw("reason", controlled_command_error_status_word(output.error()))
                                .field("timeout_ms", timeout_ms));
        }
        return std::nullopt;
    }
    // The process ran but failed; the exit code is logged in the form "Some(n)".
    if (output->exit_code != 0) {
        log_unavailable(log::Event("windows_winget_inventory_unavailable")
                            .raw("reason", "nonzero_exit")
                            .raw("exit_code", "Some(" + std::to_string(output->exit_code) + ")")
                            .field("elapsed_ms", output->elapsed_ms));
        return std::nullopt;
    }
    // A file that is absent, unreadable or not accepted within kWingetExportLimit is reported as
    // export_unreadable.
    const auto bytes = read_package_file_bounded(file, kWingetExportLimit);
    if (!bytes) {
        log_unavailable(log::Event("windows_winget_inventory_unavailable").raw("reason", "export_unreadable"));
        return std::nullopt;
    }
    auto decoded = core::applications::parse_winget_export(*bytes);
    if (!decoded) {
        log_unavailable(log::Event("windows_winget_inventory_unavailable")
                            .raw("reason", "invalid_export")
                            .field("error", util::json::bounded_text_of_json_error(decoded.error())));
        return std::nullopt;
    }
    return std::move(*decoded);
}

}  // namespace

void collect_winget_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                          const std::optional<std::filesystem::path>& winget,
                          const std::filesystem::path& temporary_directory) {
    // Without a winget path the source is neither detected nor counted as incomplete.
    if (!winget) return;
    inventory.detect(kSourceWinget);
    // The export runs against this captured identity, not the bare path; if capture fails, nothing
    // runs.
    const auto identity = capture_file_identity(*winget);
    if (!identity) {
        inventory.complete = false;
        return;
    }
    const std::filesystem::path file = export_file_path(temporary_directory);
    const auto exported = export_packages(*identity, file, cancellation);
    // Whatever ended the attempt, the export does not stay behind.
    (void)delete_file(file);
    if (!exported) {
        inventory.complete = false;
        return;
    }
    std::uint64_t counted = 0;
    for (const auto& source : exported->sources) {
        for (const auto& package : source.packages) {
            // The counter includes skipped blank entries, and the post-increment lets exactly
            // kPackageSourceEntryLimit packages through. With a limit of 3, the fourth package
            // sees 3 >= 3 and stops the walk, while the facts already pushed stay.
            if (counted++ >= kPackageSourceEntryLimit) {
                inventory.complete = false;
                return;
            }
            const std::string_view identifier = util::trim_white_space(package.package_identifier);
            // A blank identifier yields no fact but still marks the inventory incomplete.
            if (identifier.empty()) {
                inventory.complete = false;
                continue;
            }
            PackageSourceFact fact;
            fact.source = PackageSourceKind::Winget;
            fact.identifier = std::string(identifier);
            fact.name = fact.identifier;
            // The version is stored untrimmed, and only when its trimmed form has text.
            if (package.version && !util::trim_white_space(*package.version).empty()) fact.version = package.version;
            inventory.facts.push_back(std::move(fact));
        }
    }
}

}  // namespace sorrelbay::platform
