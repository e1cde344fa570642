// The capture driver with the machine's steps scripted: order, cancellation, completeness and the
// fields it fills.

#include "platform/windows_inventory_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "support/log_capture.hpp"

namespace sorrelbay::platform {
namespace {

// Holds the answer each scripted step gives and atomic flags for which steps ran; system() builds
// lambdas that capture this, so a Script must outlive every capture that uses its system.
struct Script {
    // read_view returns the entry at its call count, so the first call gets {true, true} and later
    // calls get {false, false}; the first test reads this default as one view read whole and the
    // rest not read at all.
    std::vector<UninstallViewRead> views{{true, true}, {false, false}, {false, false}, {false, false}};
    // Added only on the first view read, keyed "key-" plus the name; abc and ABC compare equal
    // when case is ignored, so their order tests the tie-break on inventory keys.
    std::vector<std::string> names{"zeta", "Alpha", "abc", "ABC"};
    // Padding and capitals are trimmed and lowered by the capture: the first test expects "ntfs".
    std::optional<std::string> file_system = std::string(" NTFS ");
    bool search = true;
    // The absent middle part is left out when the parts are joined, which gives "Windows 10 Pro
    // 19045".
    std::array<std::optional<std::string>, 3> version{std::string("Windows 10 Pro"), std::nullopt,
                                                      std::string("19045")};
    PackageSourceInventory sources;
    bool worker_throws = false;
    // Shows up in the ready log line as appx_count=2 appx_complete=true.
    PackagedCapture packaged{2, true};
    // Atomic because the package-source step runs on a worker thread, as the warning key in the
    // second test names it.
    std::atomic<int> views_read{0};
    std::atomic<bool> worker_ran{false};
    std::atomic<bool> packaged_ran{false};

    WindowsInventorySystem system() {
        WindowsInventorySystem s;
        s.collect_package_sources = [this](const util::CancellationCheck&) {
            // Set before the possible throw, so a run that fails still records that the worker
            // started.
            worker_ran = true;
            if (worker_throws) throw std::runtime_error("worker");
            return sources;
        };
        s.read_view = [this](RegistryScope, RegistryView, ApplicationRecordMap& records, SeenEntrySet&) {
            // The post-increment gives each call its own index, even if calls overlap.
            const int index = views_read++;
            if (index == 0) {
                for (const auto& name : names) {
                    InstalledApplication application;
                    application.name = name;
                    records.emplace("key-" + name, application);
                }
            }
            return views[static_cast<std::size_t>(index)];
        };
        s.capture_packaged = [this](ApplicationRecordMap&, const util::CancellationCheck&) {
            packaged_ran = true;
            return packaged;
        };
        s.system_file_system = [this] { return file_system; };
        s.windows_search_present = [this] { return search; };
        s.version_texts = [this] { return version; };
        // Reports complete only for exactly two names, so tools_complete shows that tool_names
        // reached this step unchanged.
        s.developer_tools = [](const std::vector<std::string>& names) {
            DeveloperToolInventory tools;
            tools.complete = names.size() == 2;
            return tools;
        };
        s.tool_names = {"go.exe", "node.exe"};
        return s;
    }
};

// The four registry names plus the one package fact give the five applications expected below.
TEST(WindowsInventoryCapture, FillsTheInventory) {
    Script script;
    script.sources.detected_sources = {"scoop", "winget"};
    script.sources.complete = true;
    PackageSourceFact steam;
    steam.source = PackageSourceKind::Steam;
    steam.identifier = "570";
    steam.name = "Dota 2";
    script.sources.facts = {steam};

    // Captured at info level so the ready line, which is logged at info, can be matched.
    const test::LogCapture log("info");
    const auto inventory = capture_windows_application_inventory(util::never_cancelled(), script.system());
    ASSERT_TRUE(inventory.has_value()) << inventory.error();
    std::vector<std::string> names;
    for (const auto& application : inventory->applications) names.push_back(application.name);
    ASSERT_EQ(names.size(), 5u);
    // By name, ASCII case ignored; equal names (abc, ABC) in the order of their inventory keys.
    EXPECT_EQ(names[0], "ABC");
    EXPECT_EQ(names[1], "abc");
    EXPECT_EQ(names[2], "Alpha");
    EXPECT_EQ(names[3], "Dota 2");
    EXPECT_EQ(names[4], "zeta");
    EXPECT_TRUE(inventory->applications_complete);  // one view read whole, the others not read at all
    EXPECT_EQ(inventory->file_systems, std::vector<std::string>{"ntfs"});
    EXPECT_TRUE(inventory->file_systems_complete);
    // usn-journal comes with NTFS (the ReFS run below has none), windows-search comes from the
    // search flag, and each detected source follows in order.
    EXPECT_EQ(inventory->capabilities, (std::vector<std::string>{"usn-journal", "windows-search",
                                                                 "application-source:scoop",
                                                                 "application-source:winget"}));
    EXPECT_TRUE(inventory->capabilities_complete);
    EXPECT_TRUE(inventory->tools_complete);
    EXPECT_EQ(inventory->tool_names_searched, (std::vector<std::string>{"go.exe", "node.exe"}));
    EXPECT_EQ(inventory->system_version, "Windows 10 Pro 19045");
    // matching finds lines holding every fragment; the elapsed values vary, so each fragment stops
    // at its '=' and exactly one line must match.
    EXPECT_EQ(log.matching({"windows_application_inventory_ready application_count=5 registry_view_count=1 "
                            "registry_complete_view_count=1 registry_elapsed_ms=",
                            " appx_count=2 appx_complete=true appx_elapsed_ms=", " package_fact_count=1 "
                                                                                  "package_sources_elapsed_ms=",
                            " reconciliation_elapsed_ms=", " elapsed_ms="})
                  .size(),
              1u);
}

TEST(WindowsInventoryCapture, CompletenessAndMachineFacts) {
    Script script;
    // The second view is read but not whole, which is enough to make applications_complete false.
    script.views = {{true, true}, {true, false}, {false, false}, {false, false}};
    script.file_system = std::string("ReFS");
    script.search = false;
    script.version = {std::string("Windows 10 Pro"), std::string("  "), std::nullopt};
    script.worker_throws = true;
    const test::LogCapture log("warn");
    const auto inventory = capture_windows_application_inventory(util::never_cancelled(), script.system());
    ASSERT_TRUE(inventory.has_value());
    EXPECT_FALSE(inventory->applications_complete);
    EXPECT_EQ(inventory->file_systems, std::vector<std::string>{"refs"});
    // Empty because ReFS brings no usn-journal, search is off and the worker threw, so no sources
    // were added.
    EXPECT_TRUE(inventory->capabilities.empty());
    EXPECT_FALSE(inventory->capabilities_complete);  // the worker ended abnormally
    // The blank middle part and the absent build are both left out.
    EXPECT_EQ(inventory->system_version, "Windows 10 Pro");
    EXPECT_EQ(log.matching({"WARN", "windows_package_source_inventory_worker_failed"}).size(), 1u);

    // With no parts at all, the version text falls back to "unknown".
    EXPECT_EQ(windows_system_version({std::nullopt, std::nullopt, std::nullopt}), "unknown");
}

TEST(WindowsInventoryCapture, FailuresJoinTheWorker) {
    Script unreadable;
    unreadable.views = {{false, false}, {false, false}, {false, false}, {false, false}};
    const auto failed = capture_windows_application_inventory(util::never_cancelled(), unreadable.system());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "windows_application_registry_unavailable");
    // Both other steps still ran, so the registry error is returned only after the worker has been
    // joined.
    EXPECT_TRUE(unreadable.packaged_ran && unreadable.worker_ran);

    Script cancelled;
    // Cancelled from the start: no view is read and the packaged step never runs.
    const auto stopped = capture_windows_application_inventory([] { return true; }, cancelled.system());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "windows_application_inventory_cancelled");
    EXPECT_EQ(cancelled.views_read, 0);
    EXPECT_FALSE(cancelled.packaged_ran);

    // Cancelled while the views were read: the facts are dropped after the join.
    Script late;
    std::atomic<bool> cancel{false};
    auto system = late.system();
    // Raises the flag only after the views are read, so the first checks see no cancellation and
    // the later one does.
    system.capture_packaged = [&](ApplicationRecordMap&, const util::CancellationCheck&) {
        cancel = true;
        return PackagedCapture{};
    };
    const auto dropped = capture_windows_application_inventory([&] { return cancel.load(); }, system);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "windows_application_inventory_cancelled");
}

}  // namespace
}  // namespace sorrelbay::platform
