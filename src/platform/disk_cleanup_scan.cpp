/*
 * Builds a Disk Cleanup size estimate for each requested kind, taking recent ones from the scan
 * cache and measuring the rest. The recycle bin and system logs are asked of the sources directly.
 * The previous installation is probed first and goes to the handler path only when it is present
 * and the process is elevated. Every handler kind shares one handler session and one volume root.
 * Fresh estimates go back into the cache, which drops the Limited ones, and the answer follows the
 * order of the request.
 */
#include <chrono>
#include <map>
#include <variant>

#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/disk_cleanup_engine.hpp"
#include "platform/disk_cleanup_log.hpp"

namespace sorrelbay::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The aggregate order is bytes, items, elapsed, kind, availability, so callers pass the counts
// before the kind.
DiskCleanupEstimate estimate(DiskCleanupKind kind, DiskCleanupAvailability availability, std::uint64_t bytes,
                             std::uint64_t items, std::uint64_t elapsed_ms) {
    return DiskCleanupEstimate{bytes, items, elapsed_ms, kind, availability};
}

// The fallback for a cancelled or failed scan: nothing counted, with only the time spent since
// `start` reported.
DiskCleanupEstimate limited(DiskCleanupKind kind, Clock::time_point start) {
    return estimate(kind, DiskCleanupAvailability::Limited, 0, 0, disk_cleanup_elapsed_ms(start));
}

void warn_with_error(const char* event, std::string_view error) {
    SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                  log::Event(event).field("error", util::bounded_text_of_str(error)).text());
}

}  // namespace

// Each element of `kinds` yields exactly one estimate, in request order; a kind listed twice
// appears twice. An empty request logs a cache hit with kind_count 0 and returns nothing.
std::vector<DiskCleanupEstimate> DiskCleanupEngine::scan(std::span<const DiskCleanupKind> kinds,
                                                         const util::CancellationCheck& cancellation,
                                                         bool allow_cached) {
    // A refresh clears the requested kinds first, so the cache cannot answer for them even if the
    // scan below is cut short.
    if (!allow_cached) cache_.remove_kinds(kinds);

    std::vector<DiskCleanupEstimate> cached;
    std::vector<DiskCleanupKind> to_scan;
    for (const auto kind : kinds) {
        std::optional<DiskCleanupEstimate> hit;
        // A cache hit carries elapsed_ms 0, since the cache resets it.
        if (allow_cached) hit = cache_.lookup(kind);
        if (hit) {
            cached.push_back(*hit);
        } else {
            to_scan.push_back(kind);
        }
    }

    std::vector<DiskCleanupEstimate> fresh;
    // Everything came from the cache, so nothing is scanned and nothing is stored again, which
    // leaves the stored instants unchanged.
    if (to_scan.empty()) {
        SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget,
                      log::Event("windows_disk_cleanup_scan_cache_hit")
                          .field("kind_count", static_cast<std::uint64_t>(kinds.size()))
                          .text());
    } else {
        std::vector<DiskCleanupKind> handler_kinds;
        for (const auto kind : to_scan) {
            switch (kind) {
                case DiskCleanupKind::RecycleBin: fresh.push_back(scan_recycle_bin(cancellation)); break;
                case DiskCleanupKind::SystemLogs: fresh.push_back(scan_system_logs(cancellation)); break;
                // The probe answers without a handler unless Windows.old is present and the
                // process is elevated; only then is the kind measured through its handlers.
                case DiskCleanupKind::PreviousInstallations:
                    if (auto probed = scan_previous_installations_without_handler()) {
                        fresh.push_back(*probed);
                    } else {
                        handler_kinds.push_back(kind);
                    }
                    break;
                // A kind with no handler and no direct scan is reported Limited with elapsed 0,
                // because no clock was started for it.
                default:
                    if (is_disk_cleanup_handler_kind(kind)) {
                        handler_kinds.push_back(kind);
                    } else {
                        fresh.push_back(estimate(kind, DiskCleanupAvailability::Limited, 0, 0, 0));
                    }
                    break;
            }
        }

        // The session and the volume are acquired once for all handler kinds. The session is
        // released when this block ends, which closes its key and ends the apartment only after
        // every handler has finished.
        if (!handler_kinds.empty()) {
            const auto start = Clock::now();
            auto session = sources_.open_handler_session();
            const auto volume = sources_.system_volume_root();
            if (session && volume) {
                for (const auto kind : handler_kinds) {
                    fresh.push_back(scan_disk_cleanup_handler(**session, *volume, kind, cancellation));
                }
            } else {
                // When both fail, the session's error is the one reported, because the volume's
                // error is read only when the session opened.
                SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                              log::Event("windows_disk_cleanup_scan_limited")
                                  .raw("reason", "initialization")
                                  .field("error", util::bounded_text_of_str(session ? volume.error() : session.error()))
                                  .text());
                for (const auto kind : handler_kinds) fresh.push_back(limited(kind, start));
            }
        }
        // Limited estimates are skipped by the cache, so a failed or cancelled kind is scanned
        // again on the next call.
        cache_.store(fresh);
    }

    // Cached estimates first, then the new ones; a later estimate of a kind replaces an earlier one.
    std::map<DiskCleanupKind, DiskCleanupEstimate> by_kind;
    for (const auto& item : cached) by_kind.insert_or_assign(item.kind, item);
    for (const auto& item : fresh) by_kind.insert_or_assign(item.kind, item);
    std::vector<DiskCleanupEstimate> result;
    result.reserve(kinds.size());
    // Walking `kinds` rather than the map keeps the caller's order and repeats a duplicated kind.
    for (const auto kind : kinds) {
        if (const auto found = by_kind.find(kind); found != by_kind.end()) result.push_back(found->second);
    }
    return result;
}

// Cancellation is checked once, before the query; a query that has started runs to the end.
DiskCleanupEstimate DiskCleanupEngine::scan_recycle_bin(const util::CancellationCheck& cancellation) {
    const auto start = Clock::now();
    if (util::is_cancellation_requested(cancellation)) return limited(DiskCleanupKind::RecycleBin, start);
    const auto info = sources_.query_recycle_bin();
    if (!info) {
        warn_with_error("windows_recycle_bin_scan_limited", info.error());
        return limited(DiskCleanupKind::RecycleBin, start);
    }
    const auto elapsed = disk_cleanup_elapsed_ms(start);
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget,
                  log::Event("windows_recycle_bin_scanned")
                      .field("bytes", info->bytes)
                      .field("item_count", info->item_count)
                      .field("elapsed_ms", elapsed)
                      .text());
    return estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready, info->bytes, info->item_count,
                    elapsed);
}

DiskCleanupEstimate DiskCleanupEngine::scan_system_logs(const util::CancellationCheck& cancellation) {
    const auto start = Clock::now();
    auto enumeration = sources_.collect_system_log_candidates(cancellation);
    // The enumeration is a cancellation marker, a failure text or the candidates; the first two
    // give a Limited estimate.
    if (std::holds_alternative<SystemLogWalkCancelled>(enumeration)) return limited(DiskCleanupKind::SystemLogs, start);
    if (const auto* failure = std::get_if<std::string>(&enumeration)) {
        warn_with_error("windows_system_log_scan_limited", *failure);
        return limited(DiskCleanupKind::SystemLogs, start);
    }
    const auto& found = std::get<SystemLogCandidates>(enumeration);
    std::uint64_t bytes = 0;
    // Sizes add with saturation, so a huge total stops at the maximum instead of wrapping.
    for (const auto& candidate : found.candidates) util::saturating_accumulate(bytes, candidate.size);
    const std::uint64_t items = found.candidates.size();
    // NotApplicable only when none of the log roots could be walked; skipped entries are logged
    // but never lower availability.
    const auto availability =
        found.root_count == 0 ? DiskCleanupAvailability::NotApplicable : DiskCleanupAvailability::Ready;
    const auto elapsed = disk_cleanup_elapsed_ms(start);
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget,
                  log::Event("windows_system_log_scanned")
                      .raw("availability", disk_cleanup_availability_name(availability))
                      .field("bytes", bytes)
                      .field("item_count", items)
                      .field("root_count", found.root_count)
                      .field("skipped_count", found.skipped_count)
                      .field("elapsed_ms", elapsed)
                      .text());
    return estimate(DiskCleanupKind::SystemLogs, availability, bytes, items, elapsed);
}

// Returns none only when the handlers must measure the installation. Otherwise it reports zero
// bytes and writes the same scanned event as the handler path, with handler counts of 0 and the
// probe reason.
std::optional<DiskCleanupEstimate> DiskCleanupEngine::scan_previous_installations_without_handler() {
    const auto start = Clock::now();
    const auto probe = sources_.probe_windows_old();
    DiskCleanupAvailability availability = DiskCleanupAvailability::Limited;
    std::uint64_t items = 0;
    std::string_view reason = probe.reason;
    switch (probe.state) {
        case WindowsOldState::Absent:
            availability = DiskCleanupAvailability::NotApplicable;
            reason = "absent";
            break;
        // The probe's own reason is kept, for example "volumeUnavailable".
        case WindowsOldState::Unavailable: availability = DiskCleanupAvailability::Limited; break;
        case WindowsOldState::Present: {
            const auto elevation = sources_.process_elevation();
            if (elevation.error_code) {
                SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                              log::Event("windows_previous_installations_probe_limited")
                                  .raw("reason", "elevationStateUnavailable")
                                  .field("error_code", *elevation.error_code)
                                  .text());
                availability = DiskCleanupAvailability::Limited;
                reason = "elevationStateUnavailable";
            } else if (elevation.elevated) {
                return std::nullopt;
            } else {
                // Not elevated: one item is reported with zero bytes, because the size is unknown
                // without elevation.
                availability = DiskCleanupAvailability::ElevationRequired;
                items = 1;
            }
            break;
        }
    }
    const auto elapsed = disk_cleanup_elapsed_ms(start);
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget,
                  log::Event("windows_disk_cleanup_scanned")
                      .raw("kind", disk_cleanup_kind_log_name(DiskCleanupKind::PreviousInstallations))
                      .raw("availability", disk_cleanup_availability_name(availability))
                      .field("bytes", std::uint64_t{0})
                      .field("item_count", items)
                      .field("handler_count", std::uint64_t{0})
                      .field("failed_handler_count", std::uint64_t{0})
                      .raw("probe_reason", reason)
                      .field("elapsed_ms", elapsed)
                      .text());
    return estimate(DiskCleanupKind::PreviousInstallations, availability, 0, items, elapsed);
}

// Measures every registered handler of `kind` on `volume`, each through its own key and
// activation. Missing keys are ignored, other failures are counted and logged, and cancellation
// discards the partial totals.
DiskCleanupEstimate DiskCleanupEngine::scan_disk_cleanup_handler(DiskCleanupHandlerSession& session,
                                                                 std::string_view volume, DiskCleanupKind kind,
                                                                 const util::CancellationCheck& cancellation) {
    const auto start = Clock::now();
    std::uint64_t handler_count = 0;
    std::uint64_t failed_handler_count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
    for (const auto key_name : disk_cleanup_handler_key_names(kind)) {
        // Checked before each key, so a cancelled scan returns Limited and drops the bytes counted
        // so far.
        if (util::is_cancellation_requested(cancellation)) return limited(kind, start);
        std::string failure;
        auto key = session.open_handler_key(key_name);
        if (!key) {
            // A key that is not registered is not a handler at all: it counts neither as a handler
            // nor as a failure.
            if (key.error().not_found) continue;
            failure = "cleanup handler registry access failed: " + key.error().error;
        } else {
            auto handler = (*key)->activate(volume, cancellation);
            if (!handler) {
                failure = std::move(handler.error());
            } else {
                const HandlerMeasurement measured = (*handler)->measure();
                // The handler is released before its key, because a key must outlive the handler
                // activated from it.
                handler->reset();
                key->reset();
                if (measured.state == HandlerMeasurement::State::Cancelled) return limited(kind, start);
                if (measured.state == HandlerMeasurement::State::Measured) {
                    util::saturating_accumulate(handler_count, 1);
                    util::saturating_accumulate(bytes, measured.bytes);
                    // An item here is a handler that found something to free, not a file; a
                    // measurement of 0 bytes adds none.
                    if (measured.bytes > 0) util::saturating_accumulate(items, 1);
                    continue;
                }
                failure = measured.failure;
            }
        }
        // A failed handler counts in both totals, and its text goes to the handler failure event
        // at the scan stage.
        util::saturating_accumulate(handler_count, 1);
        util::saturating_accumulate(failed_handler_count, 1);
        log_disk_cleanup_handler_failure(kind, disk_cleanup_stage::kScan, failure);
    }
    // For example, with three key names, one not found, one measuring 4096 bytes and one failing
    // to activate, the totals are handler_count 2, failed 1, bytes 4096, items 1, and the result
    // is Limited. With no registered key at all it is NotApplicable.
    DiskCleanupAvailability availability = DiskCleanupAvailability::Ready;
    if (handler_count == 0) {
        availability = DiskCleanupAvailability::NotApplicable;
    } else if (failed_handler_count > 0) {
        availability = DiskCleanupAvailability::Limited;
    }
    const auto elapsed = disk_cleanup_elapsed_ms(start);
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget,
                  log::Event("windows_disk_cleanup_scanned")
                      .raw("kind", disk_cleanup_kind_log_name(kind))
                      .raw("availability", disk_cleanup_availability_name(availability))
                      .field("bytes", bytes)
                      .field("item_count", items)
                      .field("handler_count", handler_count)
                      .field("failed_handler_count", failed_handler_count)
                      .field("elapsed_ms", elapsed)
                      .text());
    return estimate(kind, availability, bytes, items, elapsed);
}

}  // namespace sorrelbay::platform
