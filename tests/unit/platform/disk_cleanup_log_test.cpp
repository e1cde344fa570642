/*
 * Checks the shared disk cleanup vocabulary and its failure logging. Each kind byte maps to a log
 * name and a list of handler key names, and failure texts are sorted into two codes. A handler
 * failure is written as one warn-level event whose error text is cut to a bounded length.
 */
#include "platform/disk_cleanup_log.hpp"

#include <gtest/gtest.h>

#include "base/bounded_text.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::platform {
namespace {

// Bytes 0 to 6 are all known kinds. The first two have no handler keys and are the only
// non-handler kinds, so handler status equals byte >= 2 for every row.
TEST(DiskCleanupVocabulary, KindsByteNamesAndHandlerKeys) {
    struct Case {
        std::uint8_t byte;
        std::string_view log_name;
        std::vector<std::string_view> keys;
    };
    const std::vector<Case> cases{
        {0, "recycle_bin", {}},
        {1, "system_logs", {}},
        {2, "internet_cache", {"Internet Cache Files"}},
        {3, "delivery_optimization", {"Delivery Optimization Files"}},
        {4, "defender_cache", {"Windows Defender"}},
        {5, "update_cleanup", {"Update Cleanup"}},
        {6, "previous_installations", {"Previous Installations"}},
    };
    for (const auto& c : cases) {
        const auto kind = static_cast<DiskCleanupKind>(c.byte);
        EXPECT_TRUE(is_known_disk_cleanup_kind(kind)) << int(c.byte);
        EXPECT_EQ(disk_cleanup_kind_log_name(kind), c.log_name);
        const auto keys = disk_cleanup_handler_key_names(kind);
        EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()), c.keys) << c.log_name;
        EXPECT_EQ(is_disk_cleanup_handler_kind(kind), c.byte >= 2) << c.log_name;
    }
    // Byte 7 is the first value past the table, so it must be unknown, non-handler and keyless.
    const auto outside = static_cast<DiskCleanupKind>(7);
    EXPECT_FALSE(is_known_disk_cleanup_kind(outside));
    EXPECT_FALSE(is_disk_cleanup_handler_kind(outside));
    EXPECT_TRUE(disk_cleanup_handler_key_names(outside).empty());

    EXPECT_EQ(disk_cleanup_availability_name(DiskCleanupAvailability::ElevationRequired), "ElevationRequired");
    EXPECT_EQ(disk_cleanup_execution_status_name(DiskCleanupExecutionStatus::VerificationFailed),
              "VerificationFailed");
}

// In these cases, access_denied comes only from the formatted HRESULT and the uppercase
// E_ACCESSDENIED token. The lowercase token, the plain-language denial message and another HRESULT
// all give native_failure, so the classification is case sensitive and ignores the wording.
TEST(DiskCleanupFailureClass, HresultAccessDenialOnly) {
    const std::string denied_hresult = "cleanup handler measurement failed: " + hresult_text(static_cast<std::int32_t>(0x80070005));
    EXPECT_EQ(denied_hresult, "cleanup handler measurement failed: HRESULT(0x80070005)");
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const std::vector<Case> cases{
        {denied_hresult, "access_denied"},
        {"Error { code: E_ACCESSDENIED }", "access_denied"},
        {"cleanup handler registry access failed: Access is denied. (os error 5)", "native_failure"},
        {"e_accessdenied", "native_failure"},
        {hresult_text(static_cast<std::int32_t>(0x8007000E)), "native_failure"},
    };
    for (const auto& c : cases) EXPECT_EQ(disk_cleanup_failure_class(c.text), c.expected) << c.text;
    // hresult_text pads the value to eight hex digits, so 1 becomes 0x00000001.
    EXPECT_EQ(hresult_text(1), "HRESULT(0x00000001)");
}

// The code field comes from the same text classification as above: access_denied for the first
// call and native_failure for the second. The 10000-character error is kept as its first 8192
// characters followed by the truncation marker.
TEST(DiskCleanupFailureEvent, WrittenAtWarnWithTheBoundedText) {
    const std::string long_text(10000, 'x');
    {
        test::LogCapture capture("warn");
        log_disk_cleanup_handler_failure(DiskCleanupKind::UpdateCleanup, "purge", "HRESULT(0x80070005)");
        log_disk_cleanup_handler_failure(DiskCleanupKind::InternetCache, "scan", long_text);
        const auto lines = capture.messages();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0],
                  "windows_disk_cleanup_handler_failed kind=update_cleanup stage=purge code=access_denied "
                  "error=HRESULT(0x80070005)");
        EXPECT_EQ(lines[1], "windows_disk_cleanup_handler_failed kind=internet_cache stage=scan code=native_failure "
                            "error=" + std::string(8192, 'x') + std::string(util::kTruncatedMarker));
        // lines() keeps the level and target prefix that messages() leaves out, which shows that
        // the event goes to the disk_cleanup target at WARN.
        EXPECT_NE(capture.lines()[0].find("WARN  sorrelbay_platform::windows::disk_cleanup]"), std::string::npos);
    }
    // With the capture at error level, the warn event is filtered out, so nothing is recorded.
    test::LogCapture quiet("error");
    log_disk_cleanup_handler_failure(DiskCleanupKind::UpdateCleanup, "purge", "x");
    EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace sorrelbay::platform
