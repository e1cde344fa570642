/*
 * Drives DiskCleanupEngine::scan against a fake machine and a real DiskCleanupScanCache. The tests
 * check per-kind availability, byte and item totals, result order, cache reuse and its limits,
 * handler session failures, cancellation, and the exact log events. The fake counts each native
 * access (recycle bin queries, log walks, handler sessions, deactivations), so a test can show
 * that a scan was answered from the cache. Log lines are compared only after their elapsed times
 * are masked, since those vary from run to run.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/disk_cleanup_engine.hpp"
#include "support/log_capture.hpp"
#include "unit/platform/disk_cleanup_fake_sources.hpp"

namespace sorrelbay::platform {
namespace {

using Availability = DiskCleanupAvailability;
using Measured = HandlerMeasurement::State;

// Lists every kind in byte order 0 to 6. A scan in this order returns its results at the same
// indices, which the index-based assertions below rely on.
constexpr std::array<DiskCleanupKind, 7> kAllKinds{
    DiskCleanupKind::RecycleBin,    DiskCleanupKind::SystemLogs,    DiskCleanupKind::InternetCache,
    DiskCleanupKind::DeliveryOptimization, DiskCleanupKind::DefenderCache, DiskCleanupKind::UpdateCleanup,
    DiskCleanupKind::PreviousInstallations};

// Log messages with every elapsed time written as N.
std::vector<std::string> events(const test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& message : capture.messages()) {
        // Only the digits after elapsed_ms= are masked; every other number in an event must still
        // match exactly.
        out.push_back(std::regex_replace(message, std::regex("elapsed_ms=[0-9]+"), "elapsed_ms=N"));
    }
    return out;
}

// The fake machine and the cache are declared before engine_, so both exist when the engine is
// built from them.
class DiskCleanupScanTest : public ::testing::Test {
protected:
    // allow_cached defaults to true, so a test passes false to force a fresh measurement.
    // cancellation defaults to a check that never fires.
    std::vector<DiskCleanupEstimate> scan(std::span<const DiskCleanupKind> kinds, bool allow_cached = true,
                                          const util::CancellationCheck& cancellation = util::never_cancelled()) {
        return engine_.scan(kinds, cancellation, allow_cached);
    }
    std::vector<DiskCleanupEstimate> scan_one(DiskCleanupKind kind, bool allow_cached = true) {
        const std::array<DiskCleanupKind, 1> kinds{kind};
        return scan(kinds, allow_cached);
    }

    test::FakeDiskCleanupSources machine_;
    DiskCleanupScanCache cache_;
    DiskCleanupEngine engine_{machine_, cache_};
};

TEST_F(DiskCleanupScanTest, ASecondCachedScanWithinThirtySecondsMeasuresNothing) {
    machine_.recycle_bin = {RecycleBinInfo{2048, 3}};
    machine_.logs = {test::log_candidates({{"a.log", 100}, {"b.log", 20}})};
    machine_.install_every_handler(0);
    // Update Cleanup measures 500 bytes and counts as one item, while the other installed handlers
    // give Ready with zero items.
    machine_.handlers["Update Cleanup"].measurements = {{Measured::Measured, 500, {}}};
    const auto first = scan(kAllKinds);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0].availability, Availability::Ready);
    EXPECT_EQ(first[0].bytes, 2048u);
    EXPECT_EQ(first[0].item_count, 3u);
    // System logs add up their candidate sizes, 100 + 20 = 120, over 2 files.
    EXPECT_EQ(first[1].bytes, 120u);
    EXPECT_EQ(first[1].item_count, 2u);
    EXPECT_EQ(first[5].bytes, 500u);
    EXPECT_EQ(first[5].item_count, 1u);
    EXPECT_EQ(first[2].availability, Availability::Ready);
    EXPECT_EQ(first[2].item_count, 0u);
    EXPECT_EQ(first[6].availability, Availability::NotApplicable);  // no Windows.old
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].kind, kAllKinds[i]);

    // A capture opened after the first scan sees only the second. A full cache hit writes one
    // summary event with the kind count and no per-kind events, and none of the fake's counters
    // move.
    test::LogCapture capture;
    const auto second = scan(kAllKinds);
    EXPECT_EQ(events(capture), (std::vector<std::string>{"windows_disk_cleanup_scan_cache_hit kind_count=7"}));
    EXPECT_EQ(machine_.recycle_bin_queries, 1);
    EXPECT_EQ(machine_.log_walks, 1);
    EXPECT_EQ(machine_.sessions, 1);
    ASSERT_EQ(second.size(), 7u);
    for (std::size_t i = 0; i < second.size(); ++i) {
        EXPECT_EQ(second[i].kind, first[i].kind);
        EXPECT_EQ(second[i].bytes, first[i].bytes);
        // Cached estimates keep their bytes but report an elapsed time of 0.
        EXPECT_EQ(second[i].elapsed_ms, 0u);
    }
}

TEST_F(DiskCleanupScanTest, LimitedIsMeasuredAgainAndFreshReplacesTheEntry) {
    // The fake hands out its queued recycle bin results in order: a failure, an empty bin, then 7
    // bytes in one item.
    machine_.recycle_bin = {Unexpected(std::string("recycle bin query failed: E")), RecycleBinInfo{0, 0},
                            RecycleBinInfo{7, 1}};
    test::LogCapture capture("warn");
    // A failed query gives Limited and a warn event. Limited is not cached, so the next scan
    // queries again (query 2) and gets the empty bin.
    EXPECT_EQ(scan_one(DiskCleanupKind::RecycleBin)[0].availability, Availability::Limited);
    EXPECT_EQ(events(capture), (std::vector<std::string>{"windows_recycle_bin_scan_limited error=recycle bin query failed: E"}));
    const auto empty = scan_one(DiskCleanupKind::RecycleBin);
    EXPECT_EQ(empty[0].availability, Availability::Ready);  // an empty bin is ready
    EXPECT_EQ(empty[0].bytes, 0u);
    EXPECT_EQ(machine_.recycle_bin_queries, 2);

    // With caching refused, the bin is measured again (query 3) at 7 bytes. That fresh result
    // replaces the cached empty-bin entry, so the next cached scan returns 7 without a fourth
    // query.
    EXPECT_EQ(scan_one(DiskCleanupKind::RecycleBin, false)[0].bytes, 7u);
    EXPECT_EQ(scan_one(DiskCleanupKind::RecycleBin)[0].bytes, 7u);
    EXPECT_EQ(machine_.recycle_bin_queries, 3);

    // Even executing an unknown kind byte clears the cache, so the following scan queries the bin
    // again.
    engine_.execute(static_cast<DiskCleanupKind>(9), util::never_cancelled());
    scan_one(DiskCleanupKind::RecycleBin);
    EXPECT_EQ(machine_.recycle_bin_queries, 4) << "every execution empties the cache";
}

TEST_F(DiskCleanupScanTest, ResultsFollowTheRequestOrder) {
    test::LogCapture capture;
    // An empty request still counts as a cache hit, logs kind_count=0 and returns nothing.
    EXPECT_TRUE(scan({}).empty());
    EXPECT_EQ(events(capture), (std::vector<std::string>{"windows_disk_cleanup_scan_cache_hit kind_count=0"}));

    machine_.recycle_bin = {RecycleBinInfo{5, 1}};
    // Duplicates and an unknown byte stay in place: there is one estimate per requested entry, in
    // request order, and the unknown kind is Limited.
    const std::array<DiskCleanupKind, 4> kinds{DiskCleanupKind::UpdateCleanup, static_cast<DiskCleanupKind>(200),
                                               DiskCleanupKind::RecycleBin, DiskCleanupKind::UpdateCleanup};
    const auto estimates = scan(kinds);
    ASSERT_EQ(estimates.size(), 4u);
    EXPECT_EQ(estimates[0].kind, DiskCleanupKind::UpdateCleanup);
    EXPECT_EQ(estimates[0].availability, Availability::NotApplicable);
    EXPECT_EQ(estimates[1].kind, static_cast<DiskCleanupKind>(200));
    EXPECT_EQ(estimates[1].availability, Availability::Limited);
    EXPECT_EQ(estimates[2].bytes, 5u);
    EXPECT_EQ(estimates[3].kind, DiskCleanupKind::UpdateCleanup);
}

TEST_F(DiskCleanupScanTest, SystemLogAvailability) {
    // The fake hands out four walk results in order: a walk with no roots, one 9-byte file under
    // one root, a cancelled walk, and a failure text. No roots gives NotApplicable and found files
    // give Ready. Cancellation and failure both give Limited, but only the failure writes an
    // event. Each scan bypasses the cache so that every walk is used.
    machine_.logs = {test::log_candidates({}, 0), test::log_candidates({{"a.log", 9}}, 1),
                     platform::SystemLogWalkCancelled{}, std::string("Windows system directory is unavailable")};
    test::LogCapture capture;
    EXPECT_EQ(scan_one(DiskCleanupKind::SystemLogs, false)[0].availability, Availability::NotApplicable);
    EXPECT_EQ(scan_one(DiskCleanupKind::SystemLogs, false)[0].availability, Availability::Ready);
    EXPECT_EQ(scan_one(DiskCleanupKind::SystemLogs, false)[0].availability, Availability::Limited);
    EXPECT_EQ(scan_one(DiskCleanupKind::SystemLogs, false)[0].availability, Availability::Limited);
    EXPECT_EQ(events(capture),
              (std::vector<std::string>{
                  "windows_system_log_scanned availability=NotApplicable bytes=0 item_count=0 root_count=0 "
                  "skipped_count=0 elapsed_ms=N",
                  "windows_system_log_scanned availability=Ready bytes=9 item_count=1 root_count=1 skipped_count=0 "
                  "elapsed_ms=N",
                  "windows_system_log_scan_limited error=Windows system directory is unavailable"}));
}

// The Windows.old probe and the process elevation settle the availability before any handler
// session. Absent gives NotApplicable, and an unavailable probe gives Limited. A present directory
// without elevation gives ElevationRequired with one item. A failed elevation query turns even a
// present directory into Limited, and the scanned event then reports elevationStateUnavailable
// instead of the probe's own reason.
TEST_F(DiskCleanupScanTest, PreviousInstallationsByProbeAndElevation) {
    struct Case {
        WindowsOldProbe probe;
        ProcessElevation elevation;
        Availability availability;
        std::uint64_t items;
        std::string event;
    };
    const std::vector<Case> cases{
        {{WindowsOldState::Absent, {}}, {}, Availability::NotApplicable, 0, "probe_reason=absent"},
        {{WindowsOldState::Unavailable, "unexpectedEntryType"}, {}, Availability::Limited, 0,
         "probe_reason=unexpectedEntryType"},
        {{WindowsOldState::Present, "directoryPresent"}, {false, std::nullopt}, Availability::ElevationRequired, 1,
         "probe_reason=directoryPresent"},
        {{WindowsOldState::Present, "accessRestricted"}, {false, std::nullopt}, Availability::ElevationRequired, 1,
         "probe_reason=accessRestricted"},
        {{WindowsOldState::Present, "directoryPresent"}, {false, 5u}, Availability::Limited, 0,
         "probe_reason=elevationStateUnavailable"},
    };
    for (const auto& c : cases) {
        machine_.windows_old = c.probe;
        machine_.elevation = c.elevation;
        test::LogCapture capture;
        // Caching is bypassed, so each case is measured with its own probe and elevation.
        const auto estimate = scan_one(DiskCleanupKind::PreviousInstallations, false)[0];
        EXPECT_EQ(estimate.availability, c.availability) << c.event;
        EXPECT_EQ(estimate.item_count, c.items) << c.event;
        EXPECT_EQ(estimate.bytes, 0u);
        const auto lines = events(capture);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "windows_disk_cleanup_scanned kind=previous_installations availability=" +
                                    std::string(disk_cleanup_availability_name(c.availability)) +
                                    " bytes=0 item_count=" + std::to_string(c.items) +
                                    " handler_count=0 failed_handler_count=0 " + c.event + " elapsed_ms=N");
        // When the elevation query fails, the first event is a probe_limited line carrying its
        // error code.
        if (c.elevation.error_code) {
            EXPECT_EQ(lines.front(),
                      "windows_previous_installations_probe_limited reason=elevationStateUnavailable error_code=5");
        }
    }
    EXPECT_EQ(machine_.sessions, 0) << "no handler is reached without elevation";

    // With elevation granted, the Previous Installations handler is measured in one session,
    // giving Ready with 4096 bytes.
    machine_.elevation = {true, std::nullopt};
    machine_.handlers["Previous Installations"].measurements = {{Measured::Measured, 4096, {}}};
    const auto elevated = scan_one(DiskCleanupKind::PreviousInstallations, false)[0];
    EXPECT_EQ(elevated.availability, Availability::Ready);
    EXPECT_EQ(elevated.bytes, 4096u);
    EXPECT_EQ(machine_.sessions, 1);
}

// Each failing handler stage gives Limited for its kind: the registry open, the activation and the
// measurement. Each failure writes a handler_failed event and then the kind's scanned summary with
// one handler and one failure. A missing handler gives NotApplicable with zero handlers and no
// failure event. The open failure is logged with the registry access prefix added and is classed
// native_failure; here, only the measurement's HRESULT text is classed access_denied.
TEST_F(DiskCleanupScanTest, HandlerOutcomes) {
    machine_.install_every_handler(0);
    machine_.handlers["Internet Cache Files"].open_failure = "Access is denied. (os error 5)";
    machine_.handlers["Delivery Optimization Files"].activation_failure =
        "cleanup handler activation failed: Error { code: HRESULT(0x80040154) }";
    machine_.handlers["Windows Defender"].measurements = {{Measured::Failed, 0, "cleanup handler measurement failed: HRESULT(0x80070005)"}};
    machine_.handlers["Update Cleanup"].missing = true;
    test::LogCapture capture;
    const std::array<DiskCleanupKind, 4> kinds{DiskCleanupKind::InternetCache, DiskCleanupKind::DeliveryOptimization,
                                               DiskCleanupKind::DefenderCache, DiskCleanupKind::UpdateCleanup};
    const auto estimates = scan(kinds);
    EXPECT_EQ(estimates[0].availability, Availability::Limited);
    EXPECT_EQ(estimates[1].availability, Availability::Limited);
    EXPECT_EQ(estimates[2].availability, Availability::Limited);
    EXPECT_EQ(estimates[3].availability, Availability::NotApplicable);
    // Only Defender got as far as a measurement. The handlers that failed to open or activate add
    // nothing to deactivations.
    EXPECT_EQ(machine_.deactivations, 1) << "the measured handler is released";
    EXPECT_EQ(events(capture),
              (std::vector<std::string>{
                  "windows_disk_cleanup_handler_failed kind=internet_cache stage=scan code=native_failure "
                  "error=cleanup handler registry access failed: Access is denied. (os error 5)",
                  "windows_disk_cleanup_scanned kind=internet_cache availability=Limited bytes=0 item_count=0 "
                  "handler_count=1 failed_handler_count=1 elapsed_ms=N",
                  "windows_disk_cleanup_handler_failed kind=delivery_optimization stage=scan code=native_failure "
                  "error=cleanup handler activation failed: Error { code: HRESULT(0x80040154) }",
                  "windows_disk_cleanup_scanned kind=delivery_optimization availability=Limited bytes=0 item_count=0 "
                  "handler_count=1 failed_handler_count=1 elapsed_ms=N",
                  "windows_disk_cleanup_handler_failed kind=defender_cache stage=scan code=access_denied "
                  "error=cleanup handler measurement failed: HRESULT(0x80070005)",
                  "windows_disk_cleanup_scanned kind=defender_cache availability=Limited bytes=0 item_count=0 "
                  "handler_count=1 failed_handler_count=1 elapsed_ms=N",
                  "windows_disk_cleanup_scanned kind=update_cleanup availability=NotApplicable bytes=0 item_count=0 "
                  "handler_count=0 failed_handler_count=0 elapsed_ms=N"}));
}

// The flag is raised from inside Defender's measurement, which then reports Cancelled. Update
// Cleanup, requested next, is Limited with zero bytes as well. Cancellation writes no warn event,
// and the one activated handler is still deactivated.
TEST_F(DiskCleanupScanTest, CancellationDuringAMeasurementLimitsTheKindSilently) {
    auto flag = util::make_cancel_flag();
    machine_.install_every_handler(10);
    machine_.handlers["Windows Defender"].on_measure = [&] { flag->store(true); };
    machine_.handlers["Windows Defender"].measurements = {{Measured::Cancelled, 0, {}}};
    test::LogCapture capture("warn");
    const std::array<DiskCleanupKind, 3> kinds{DiskCleanupKind::DefenderCache, DiskCleanupKind::UpdateCleanup,
                                               DiskCleanupKind::RecycleBin};
    const auto estimates = scan(kinds, true, util::cancellation_from_flag(flag));
    // The recycle bin is estimated before the handlers, so before the request.
    EXPECT_EQ(estimates[2].availability, Availability::Ready);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(estimates[i].availability, Availability::Limited) << disk_cleanup_kind_log_name(estimates[i].kind);
        EXPECT_EQ(estimates[i].bytes, 0u);
    }
    EXPECT_EQ(machine_.deactivations, 1);
    EXPECT_TRUE(capture.lines().empty());
}

// A failed handler session limits handler kinds 2 to 5 and writes one scan_limited event carrying
// the error. The recycle bin and system logs are still measured. Previous Installations stays
// NotApplicable because its probe finds no Windows.old.
TEST_F(DiskCleanupScanTest, AFailedInitializationLimitsOnlyTheHandlerKinds) {
    machine_.session_failure = "Windows disk cleanup registry is unavailable: File not found. (os error 2)";
    machine_.recycle_bin = {RecycleBinInfo{1, 1}};
    machine_.logs = {test::log_candidates({{"a.log", 1}})};
    test::LogCapture capture("warn");
    const auto estimates = scan(kAllKinds);
    EXPECT_EQ(estimates[0].availability, Availability::Ready);
    EXPECT_EQ(estimates[1].availability, Availability::Ready);
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(estimates[i].availability, Availability::Limited);
    EXPECT_EQ(estimates[6].availability, Availability::NotApplicable);
    EXPECT_EQ(events(capture), (std::vector<std::string>{"windows_disk_cleanup_scan_limited reason=initialization "
                                                         "error=Windows disk cleanup registry is unavailable: File "
                                                         "not found. (os error 2)"}));

    // With the session working again, a failure to resolve the system volume also makes a handler
    // kind Limited.
    machine_.session_failure.clear();
    machine_.volume = Unexpected(std::string("Windows system directory is not on a local drive"));
    const auto unknown_volume = scan_one(DiskCleanupKind::UpdateCleanup, false);
    EXPECT_EQ(unknown_volume[0].availability, Availability::Limited);
}

}  // namespace
}  // namespace sorrelbay::platform
