// The scan driver end to end on fixture trees, with the machine's inventory, volumes and cleaner
// preview replaced: rows, the published custom session, progress and cancellation.

#include "core/cleanup/scan_driver.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/shared/operation_coordinator.hpp"
#include "support/process_storage.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/custom_log_rule.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

struct Reports {
    std::mutex mutex;
    std::vector<ScanProgress> list;
};

class RecordingSink : public ScanProgressSink {
public:
    explicit RecordingSink(std::shared_ptr<Reports> out) : out_(std::move(out)) {}
    void report(ScanProgress progress) override {
        std::lock_guard lock(out_->mutex);
        out_->list.push_back(std::move(progress));
    }

private:
    std::shared_ptr<Reports> out_;
};

ScanDriverServices test_services() {
    auto services = default_scan_driver_services();
    services.system_volume = [] {
        platform::VolumeInfo v;
        v.name = "System";
        v.mount_point = "/";
        v.total_bytes = 100;
        v.available_bytes = 40;
        v.used_bytes = 60;
        return Result<platform::VolumeInfo, platform::PlatformError>(v);
    };
    services.list_volumes = [] {
        return Result<std::vector<platform::VolumeInfo>, platform::PlatformError>(Unexpected(
            platform::PlatformError("no volumes here", platform::PlatformErrorCode::OperationFailed)));
    };
    services.capture_process_index = [] {
        return Result<rules::RunningProcessIndex, std::string>(rules::RunningProcessIndex{});
    };
    services.preview = [](const CleanerGroupPreviewInput&) { return std::vector<RuleScanResult>{}; };
    return services;
}

// The coordinator keeps its lock files under the application's storage, inside the sandbox.
class ScanDriver : public ::testing::Test {
protected:
    void SetUp() override { (void)test::sandbox_process_storage(); }
};

TEST_F(ScanDriver, NoStandardRulesAndNoCustomRulesGivesAnEmptyResult) {
    auto reports = std::make_shared<Reports>();
    // No rule of either kind is given and the path "/not/validated" does not exist, yet the scan
    // still succeeds; the sink is handed over, so the test reads what it recorded through the
    // shared Reports.
    auto result = run_cleanup_scan({}, false, {}, false, {"/not/validated"}, std::make_unique<RecordingSink>(reports),
                                   test_services());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->rules.empty());
    EXPECT_FALSE(result->custom_scan_id.has_value());
    EXPECT_EQ(result->inventory_application_count, 0u);
    EXPECT_EQ(result->inventory_process_count, 0u);
    // 60 is the used_bytes of the stubbed system volume in test_services, so the disk figure comes
    // from that service even when listing volumes fails.
    EXPECT_EQ(result->disk.used_bytes, 60u);
    EXPECT_GT(result->scanned_at_ms, 0u);
    std::lock_guard lock(reports->mutex);
    ASSERT_FALSE(reports->list.empty());  // the final report
}

TEST_F(ScanDriver, CustomRuleIsMeasuredAndPublished) {
    test::TempDir dir;
    const fs::path root = dir.path() / "mine";
    fs::create_directories(root / "sub");
    test::write_file(root / "a.log", std::string(40, 'a'));
    test::write_file(root / "sub" / "b.log", std::string(2, 'b'));
    // The two files hold 40 and 2 bytes, so the single row must measure 42 bytes in 2 files,
    // including the one in the subdirectory; a null sink is accepted.
    auto result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, false, {}, nullptr, test_services());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->rules.size(), 1u);
    EXPECT_EQ(result->rules[0].rule_id, "custom.mine");
    EXPECT_EQ(result->rules[0].bytes, 42u);
    EXPECT_EQ(result->rules[0].file_count, 2u);
    EXPECT_EQ(result->rules[0].status, RuleScanStatus::found);
    EXPECT_TRUE(result->custom_scan_id.has_value());
    // With one row, the reclaimable total equals that row's 42 bytes.
    EXPECT_EQ(result->reclaimable_bytes, 42u);
}

TEST_F(ScanDriver, InterruptDuringTheScanEndsCancelled) {
    test::TempDir dir;
    const fs::path root = dir.path() / "mine";
    fs::create_directories(root);
    test::write_file(root / "a.log", "x");
    auto services = test_services();
    services.list_volumes = [] {
        // Requesting the cancel from inside a service call makes it arrive while the scan is under
        // way, as a user's cancel would.
        request_operation_cancel(OperationKind::cleanup_scan);
        return Result<std::vector<platform::VolumeInfo>, platform::PlatformError>(std::vector<platform::VolumeInfo>{});
    };
    auto result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, false, {}, nullptr, services);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, CoreErrorCode::Cancelled);  // exits 7 like any user cancel
    EXPECT_EQ(result.error().message, "scan cancelled");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
