// The scan driver end to end on fixture trees, with the machine's inventory, volumes and cleaner
// preview replaced: rows, applicability and icons from the catalog, the published custom session,
// progress and cancellation.

#include "core/cleanup/scan/scan_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/cleanup/cleaners/command_cleaner_group.hpp"
#include "core/cleanup/rules/custom_rules.hpp"
#include "core/shared/operation_coordinator.hpp"
#include "core/shared/path_text.hpp"
#include "platform/command/file_identity.hpp"
#include "support/fake_tools.hpp"
#include "support/process_storage.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/apply/custom_log_rule.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

// Shared by the test and the sink; the sink appends under the mutex and the test reads under it
// too, so the list stays whole if reports come from other threads.
struct Reports {
    std::mutex mutex;
    std::vector<ScanProgress> list;
};

// Holds the list through a shared pointer so it outlives the sink, whose ownership passes to the
// scan.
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

// Starts from the default services and replaces those that read the machine: a fixed system volume
// of 100 bytes with 60 used, a volume listing that fails, an empty process index, and a cleaner
// preview with no rows.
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
    // The listing fails, yet the scans below still succeed, so a failed volume listing does not
    // fail the scan.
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
    // The returned sandbox path is not needed; the call's effect on the process storage is.
    void SetUp() override { (void)test::sandbox_process_storage(); }
};

TEST_F(ScanDriver, NoStandardRulesAndNoCustomRulesGivesAnEmptyResult) {
    auto reports = std::make_shared<Reports>();
    auto result = run_cleanup_scan({}, false, {}, false, {"/not/validated"}, std::make_unique<RecordingSink>(reports),
                                   test_services());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->rules.empty());
    EXPECT_FALSE(result->custom_scan_id.has_value());
    EXPECT_EQ(result->inventory_application_count, 0u);
    EXPECT_EQ(result->inventory_process_count, 0u);
    // The disk figure comes from the fixed system volume above.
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
    // A null sink is accepted: the scan runs without anywhere to report progress.
    auto result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, false, {}, nullptr, test_services());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->rules.size(), 1u);
    EXPECT_EQ(result->rules[0].rule_id, "custom.mine");
    // a.log and sub/b.log add 40 + 2 = 42 bytes in 2 files, and the rule's id gets the custom
    // prefix.
    EXPECT_EQ(result->rules[0].bytes, 42u);
    EXPECT_EQ(result->rules[0].file_count, 2u);
    EXPECT_EQ(result->rules[0].status, RuleScanStatus::found);
    // Measuring a custom rule publishes a session whose id comes back with the result.
    EXPECT_TRUE(result->custom_scan_id.has_value());
    // The only row is the only contribution to the reclaimable total.
    EXPECT_EQ(result->reclaimable_bytes, 42u);
}

TEST_F(ScanDriver, InterruptDuringTheScanEndsCancelled) {
    test::TempDir dir;
    const fs::path root = dir.path() / "mine";
    fs::create_directories(root);
    test::write_file(root / "a.log", "x");
    auto services = test_services();
    // Requests the scan's cancellation from inside a service the scan calls, so it arrives while
    // the scan is running.
    services.list_volumes = [] {
        request_operation_cancel(OperationKind::cleanup_scan);
        return Result<std::vector<platform::VolumeInfo>, platform::PlatformError>(std::vector<platform::VolumeInfo>{});
    };
    auto result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, false, {}, nullptr, services);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, CoreErrorCode::Cancelled);  // exits 7 like any user cancel
    EXPECT_EQ(result.error().message, "scan cancelled");
}

// The custom rule compiled as usual, then given the conditions and process list of an
// application's rule, so the scan reads the catalog and the process index for it.
ScanDriverServices with_application_rule(ScanDriverServices services, std::vector<std::string> stopped = {}) {
    // Compiles the custom rules as usual, then makes each require an installed application named
    // Vendor.App and, when processes are given, their stopping; the list is captured by value
    // since the lambda outlives this call.
    services.assemble_rules = [stopped](const std::vector<CustomCleanupRule>& active, bool) {
        auto compiled = rules::assemble_cleanup_rules(active, false);
        if (compiled) {
            for (auto& rule : *compiled) {
                rules::ApplicabilityCondition installed;
                installed.kind = rules::ApplicabilityKind::ApplicationInstalled;
                installed.texts = {"Vendor.App"};
                rule.applicability = {installed};
                rule.requires_app_close = !stopped.empty();
                rule.required_stopped_processes = stopped;
            }
        }
        // A compile error is returned unchanged.
        return compiled;
    };
    return services;
}

// The completeness flag goes both into the inventory and to the catalog build.
rules::ApplicationInventory catalog_of(std::vector<applications::InstalledApplication> applications, bool complete) {
    applications::PlatformApplicationInventory inventory;
    inventory.applications = std::move(applications);
    inventory.applications_complete = complete;
    return applications::build_application_catalog(std::move(inventory), complete);
}

applications::InstalledApplication vendor_app() {
    applications::InstalledApplication app;
    app.name = "App";
    app.identifiers = {"vendor.app"};
    return app;
}

TEST_F(ScanDriver, TheCatalogDecidesWhetherAnApplicationRuleApplies) {
    test::TempDir dir;
    const fs::path root = dir.path() / "mine";
    fs::create_directories(root);
    test::write_file(root / "a.log", "12345");
    struct Case {
        const char* name;
        bool listed;
        bool complete;
        RuleScanStatus expected;
    };
    // An incomplete catalog cannot prove absence, so its rule still applies.
    const Case cases[] = {
        {"installed", true, true, RuleScanStatus::found},
        {"absent from a complete catalog", false, true, RuleScanStatus::notApplicable},
        {"absent from an incomplete catalog", false, false, RuleScanStatus::found},  // undecided applies
    };
    for (const auto& c : cases) {
        auto services = with_application_rule(test_services());
        services.capture_application_catalog = [c] {
            return catalog_of(c.listed ? std::vector{vendor_app()} : std::vector<applications::InstalledApplication>{},
                              c.complete);
        };
        // The fourth argument set true includes standard rules, which is what makes the scan read
        // the catalog.
        auto result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, true, {}, nullptr, services);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        ASSERT_EQ(result->rules.size(), 1u) << c.name;
        EXPECT_EQ(result->rules[0].status, c.expected) << c.name;
        // Availability follows applicability: only notApplicable rows are unavailable.
        EXPECT_EQ(result->rules[0].available, c.expected != RuleScanStatus::notApplicable) << c.name;
        // The inventory count is the number of applications in the catalog.
        EXPECT_EQ(result->inventory_application_count, c.listed ? 1u : 0u) << c.name;
    }
}

TEST_F(ScanDriver, IconsOfTheRunningApplicationsThatHoldARuleBack) {
    test::TempDir dir;
    const fs::path root = dir.path() / "mine";
    fs::create_directories(root);
    test::write_file(root / "a.log", "12345");
    const fs::path image = dir.path() / "bin" / "App.exe";
    const fs::path icon = dir.path() / "app.ico";
    auto app = vendor_app();
    app.executables = {image};
    app.icon_path = icon;

    // Both names must be stopped, so the rule requires a close.
    auto services = with_application_rule(test_services(), {"App.exe", "Unknown.exe"});
    services.capture_application_catalog = [app] { return catalog_of({app}, true); };
    // App.exe runs from the catalog's own executable path; Unknown.exe has no image path.
    services.capture_process_index = [image] {
        platform::ProcessSnapshot snapshot;
        snapshot.processes = {{"App.exe", image}, {"Unknown.exe", std::nullopt}};
        return Result<rules::RunningProcessIndex, std::string>(applications::build_running_process_index(snapshot));
    };
    auto result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, true, {}, nullptr, services);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->rules.size(), 1u);
    // Both required processes are running, so the row asks for them to be closed and lists both.
    EXPECT_EQ(result->rules[0].status, RuleScanStatus::requiresClose);
    EXPECT_EQ(result->rules[0].running_processes, (std::vector<std::string>{"App.exe", "Unknown.exe"}));
    // Two running processes are in the index, whatever the catalog knows of them.
    EXPECT_EQ(result->inventory_process_count, 2u);
    // App.exe is found by its running image; Unknown.exe only through the application the rule
    // names. Both in the order the row lists them.
    ASSERT_EQ(result->application_icons.size(), 2u);
    EXPECT_EQ(result->application_icons[0].process_name, "App.exe");
    EXPECT_EQ(result->application_icons[0].icon_path, display_path_text(icon));
    EXPECT_EQ(result->application_icons[1].process_name, "Unknown.exe");

    // Standard rules left out: no catalog is read, so no icons and no inventory.
    result = run_cleanup_scan({}, false, {custom_log_rule("mine", root)}, false, {}, nullptr, services);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->application_icons.empty());
    EXPECT_EQ(result->inventory_application_count, 0u);
}

// The command cleaners preview the tool the scan's catalog pinned, not whatever the search path
// leads to by then.
TEST_F(ScanDriver, CommandCleanersPreviewTheToolOfTheCapturedCatalog) {
    test::FakeTools tools;
    // A fake tool in its own directory, answering with a JSON report whose total size is 100.
    const fs::path conda = tools.install("conda");
    tools.reply("conda", "default", R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a.conda":100}},"total_size":100}})");
    // Its file identity is taken now, while it is reachable, and placed in the catalog below.
    const auto pinned = platform::capture_file_identity(conda);
    ASSERT_TRUE(pinned);
    test::TempDir no_tools;
    // PATH now leads only to an empty directory, so a search of it cannot find the tool; the
    // preview can reach it only through the pinned identity.
    const test::ScopedEnv path("PATH", no_tools.path().string().c_str());
    auto services = test_services();
    services.capture_application_catalog = [pinned] {
        platform::PlatformApplicationInventory inventory;
        inventory.tools = {{"conda", *pinned}};
        inventory.tools_complete = true;
        return applications::build_application_catalog(std::move(inventory), true);
    };
    services.preview = [](const CleanerGroupPreviewInput& input) {
        // The registered command cleaners run, not the empty preview of test_services.
        return CommandCleanerGroup(registered_command_cleaners()).preview(input);
    };
    services.assemble_rules = [](const std::vector<CustomCleanupRule>& active, bool) {
        // Plain assembly, without the application conditions added elsewhere.
        return rules::assemble_cleanup_rules(active, false);
    };
    // No custom rules; standard rules included, so the catalog is captured and the cleaners
    // previewed.
    const auto result = run_cleanup_scan({}, false, {}, true, {}, nullptr, services);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto row = std::find_if(result->rules.begin(), result->rules.end(),
                                  [](const RuleScanResult& r) { return r.rule_id == "special.conda-cache"; });
    ASSERT_NE(row, result->rules.end());
    // The row reports the 100 bytes from the tool's reply.
    EXPECT_EQ(row->status, RuleScanStatus::found);
    EXPECT_EQ(row->bytes, 100u);
    // The tool ran exactly once.
    EXPECT_EQ(tools.argv_lines("conda").size(), 1u);
}

// The scan reads the machine's own capture, not the catalog of no inventory.
TEST_F(ScanDriver, DefaultCatalogIsTheMachinesCapture) {
    // Default services capture the catalog from this machine.
    const auto catalog = default_scan_driver_services().capture_application_catalog();
    // The system part of the capture is complete on every platform.
    EXPECT_TRUE(catalog.system_complete);
#if !defined(_WIN32)
    EXPECT_TRUE(catalog.applications.empty());  // linux lists no applications, and says so
    EXPECT_FALSE(catalog.applications_complete);
#endif
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
