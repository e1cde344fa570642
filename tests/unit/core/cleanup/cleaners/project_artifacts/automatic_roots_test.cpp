/*
 * Exercises discover_automatic_project_roots, which turns a ProjectRootMode into exact roots
 * (folders holding a project marker) and recursive roots (folders left for a full walk), together
 * with the home-only search and the root cap. The fixture models a Windows machine inside the
 * sandbox: the user folder record, the system drive root and the volume list are lambdas over
 * fixture fields, so each case can fail them or add volumes. Standard mode searches below the home
 * folder's children, deep mode adds fixed volumes and useful system-drive children, and
 * selectedVolumes adds the given roots. Log lines are checked for the mode and the counts each
 * call reports.
 */
#include "core/cleanup/cleaners/project_artifacts/automatic_roots.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using platform::VolumeDeviceClass;
using testing_support::canonical_dir;
using testing_support::make_file;

// A machine in the sandbox: a system drive "sys" with the home folder at sys/Users/me, and further
// drives beside it.
class AutomaticRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = canonical_dir(dir_.path());
        sys_ = base_ / "sys";
        home_ = sys_ / "Users" / "me";
        // AppData holds every application-data folder of the record below, so the cases can show
        // these folders are not searched.
        fs::create_directories(home_ / "AppData" / "Local" / "Temp");
        fs::create_directories(home_ / "AppData" / "Roaming");
        services_ = system_discovery_platform();
        // When the record is unavailable its error text becomes the error of the whole discovery
        // call.
        services_.user_folders = [this]() -> Result<platform::WindowsUserFolders, platform::PlatformError> {
            if (!folders_available_) {
                return Unexpected(platform::PlatformError("Windows user profile is unavailable",
                                                          platform::PlatformErrorCode::InvalidPath));
            }
            // Every folder besides home points inside AppData, with Local and Roaming listed as
            // the application data folders.
            return platform::WindowsUserFolders{home_, home_ / "AppData" / "Local" / "Temp",
                                                home_ / "AppData" / "Local",
                                                {home_ / "AppData" / "Local", home_ / "AppData" / "Roaming"}};
        };
        services_.system_drive_root = [this] { return sys_; };
        // A failing volume list models probing that found nothing; deep mode turns it into a
        // warning, not an error.
        services_.list_volumes = [this]() -> Result<std::vector<platform::VolumeInfo>, platform::PlatformError> {
            if (!volumes_available_) {
                return Unexpected(platform::PlatformError("no volume could be probed", platform::PlatformErrorCode::Io));
            }
            return volumes_;
        };
    }

    // Creates the mount folder and records its display path and device class; the class decides
    // whether deep mode counts it.
    void add_volume(const fs::path& mount, VolumeDeviceClass device_class) {
        fs::create_directories(mount);
        platform::VolumeInfo info;
        info.mount_point = platform::platform_display_path(mount);
        info.device_class = device_class;
        volumes_.push_back(info);
    }

    Result<AutomaticProjectRoots, std::string> discover(ProjectRootMode mode, std::vector<fs::path> selected = {}) {
        return discover_automatic_project_roots(rules_, mode, selected, context_, services_);
    }

    test::TempDir dir_;
    fs::path base_, sys_, home_;
    DiscoveryPlatform services_;
    std::vector<platform::VolumeInfo> volumes_;
    bool folders_available_ = true;
    bool volumes_available_ = true;
    // The cases create package.json and Cargo.toml as the markers these rules look for.
    std::vector<CompiledProjectArtifactRule> rules_ = testing_support::node_and_rust_rules();
    ProjectDiscoveryContext context_;
};

// The hidden .vscode child and AppData's contents are both skipped, yet the call still succeeds
// and logs zero counts.
TEST_F(AutomaticRootsTest, StandardWithOnlyApplicationDataAndHiddenChildrenFindsNothing) {
    fs::create_directories(home_ / ".vscode");
    make_file(home_ / ".vscode" / "ext" / "package.json");
    make_file(home_ / "AppData" / "Local" / "tool" / "package.json");
    test::LogCapture log("info");
    auto roots = discover(ProjectRootMode::standard);
    ASSERT_TRUE(roots);
    EXPECT_TRUE(roots->exact_roots.empty());
    EXPECT_TRUE(roots->recursive_roots.empty());
    EXPECT_EQ(log.matching({"project_artifact_roots_discovered", "mode=standard", "exact_root_count=0",
                            "recursive_root_count=0", "volume_count=0"})
                  .size(),
              1u);
}

// The package.json under web/node_modules does not add a root, while projects nested inside
// another project (work/nested) do.
TEST_F(AutomaticRootsTest, StandardFindsProjectsBelowTheHomeChildren) {
    make_file(home_ / "src" / "web" / "package.json");
    make_file(home_ / "src" / "web" / "node_modules" / "x" / "package.json");
    make_file(home_ / "src" / "rs" / "Cargo.toml");
    make_file(home_ / "work" / "Cargo.toml");
    make_file(home_ / "work" / "nested" / "package.json");
    make_file(home_ / "vault" / "secret" / "package.json");
    // Excluding vault/secret makes vault a recursive root instead of a marker-search group, and
    // the secret project disappears from the exact roots.
    context_.exclusions.roots = {home_ / "vault" / "secret"};
    auto roots = discover(ProjectRootMode::standard);
    ASSERT_TRUE(roots);
    // Exact roots may nest; the excluded one is gone.
    EXPECT_SAME_PATHS(roots->exact_roots, home_ / "work", home_ / "src" / "rs", home_ / "src" / "web",
                      home_ / "work" / "nested");
    // vault holds an excluded folder: the walk covers it instead of the marker search.
    EXPECT_SAME_PATHS(roots->recursive_roots, home_ / "vault");
}

TEST_F(AutomaticRootsTest, UnavailableFolderRecordFailsTheCall) {
    folders_available_ = false;
    auto roots = discover(ProjectRootMode::standard);
    ASSERT_FALSE(roots);
    EXPECT_EQ(roots.error(), "Windows user profile is unavailable");
}

// Of the three volumes, sys (solid state) and data (unknown class) are counted and usb (removable)
// is not, giving volume_count=2; on sys, Windows and Program Files are passed over, and so is
// home's Library child.
TEST_F(AutomaticRootsTest, DeepScansFixedVolumesAndTheSystemDrivesUsefulChildren) {
    add_volume(sys_, VolumeDeviceClass::SolidState);
    add_volume(base_ / "usb", VolumeDeviceClass::Removable);
    add_volume(base_ / "data", VolumeDeviceClass::Unknown);
    make_file(sys_ / "Windows" / "tool" / "package.json");
    make_file(sys_ / "Program Files" / "app" / "package.json");
    make_file(sys_ / "src" / "api" / "Cargo.toml");
    make_file(home_ / "code" / "package.json");
    make_file(home_ / "Library" / "thing" / "package.json");
    make_file(base_ / "usb" / "stick" / "package.json");
    make_file(base_ / "data" / "big" / "Cargo.toml");

    test::LogCapture log("info");
    auto roots = discover(ProjectRootMode::deep);
    ASSERT_TRUE(roots);
    EXPECT_SAME_PATHS(roots->exact_roots, base_ / "data" / "big", sys_ / "src" / "api", home_ / "code");
    EXPECT_TRUE(roots->recursive_roots.empty());
    EXPECT_EQ(log.matching({"project_artifact_roots_discovered", "mode=deep", "exact_root_count=3",
                            "volume_count=2"})
                  .size(),
              1u);
}

// With no volumes the deep call still succeeds, and even the home project is not found: both
// counts and volume_count are zero, and one warning carries the probe error.
TEST_F(AutomaticRootsTest, DeepWithoutVolumesWarnsAndFindsNothing) {
    volumes_available_ = false;
    make_file(home_ / "code" / "package.json");
    test::LogCapture log("info");
    auto roots = discover(ProjectRootMode::deep);
    ASSERT_TRUE(roots);
    EXPECT_TRUE(roots->exact_roots.empty());
    EXPECT_EQ(log.matching({"WARN", "project_artifact_volume_discovery_failed", "no volume could be probed"}).size(),
              1u);
    EXPECT_EQ(log.matching({"project_artifact_roots_discovered", "exact_root_count=0", "recursive_root_count=0",
                            "volume_count=0"})
                  .size(),
              1u);
}

// Given roots are scanned whatever their device class, and the home search still runs.
TEST_F(AutomaticRootsTest, SelectedVolumesScanTheHomeFirstThenEverySelectedRoot) {
    add_volume(base_ / "usb", VolumeDeviceClass::Removable);
    make_file(base_ / "usb" / "stick" / "package.json");
    make_file(home_ / "code" / "package.json");
    test::LogCapture log("info");
    auto roots = discover(ProjectRootMode::selectedVolumes, {base_ / "usb"});
    ASSERT_TRUE(roots);
    // The removable drive is scanned (no class filter); shallower roots come first.
    EXPECT_SAME_PATHS(roots->exact_roots, base_ / "usb" / "stick", home_ / "code");
    EXPECT_EQ(log.matching({"mode=selectedVolumes", "volume_count=1"}).size(), 1u);
}

// Removing home leaves d1 and d2 as the only groups; the first progress report sets the flag, so
// cancellation is seen before d2 and only d1's project is kept.
TEST_F(AutomaticRootsTest, CancellationBeforeTheSecondGroupKeepsTheFirst) {
    add_volume(base_ / "d1", VolumeDeviceClass::SolidState);
    add_volume(base_ / "d2", VolumeDeviceClass::SolidState);
    make_file(base_ / "d1" / "one" / "package.json");
    make_file(base_ / "d2" / "two" / "package.json");
    fs::remove_all(home_);
    bool cancelled = false;
    context_.root_progress = [&](const fs::path&, std::uint64_t) { cancelled = true; };
    context_.cancellation = [&] { return cancelled; };
    auto roots = discover(ProjectRootMode::deep);
    ASSERT_TRUE(roots);
    EXPECT_SAME_PATHS(roots->exact_roots, base_ / "d1" / "one");
}

// An empty marker scan means the search could not serve the group, so every home child (docs and
// src) becomes a recursive root and no exact roots are produced.
TEST_F(AutomaticRootsTest, MarkerSearchUnavailableHandsTheWholeGroupToTheWalk) {
    make_file(home_ / "src" / "web" / "package.json");
    fs::create_directories(home_ / "docs");
    services_.find_project_markers = [](const platform::ProjectMarkerSearch&) {
        return platform::ProjectMarkerResult(platform::ProjectMarkerScan{});
    };
    auto roots = discover(ProjectRootMode::standard);
    ASSERT_TRUE(roots);
    EXPECT_TRUE(roots->exact_roots.empty());
    EXPECT_SAME_PATHS(roots->recursive_roots, home_ / "docs", home_ / "src");
}

// Explicit roots come from the user, so asking this function for them is an error with a message.
TEST_F(AutomaticRootsTest, ExplicitRootsAreNotDiscoveredHere) {
    auto roots = discover(ProjectRootMode::explicit_);
    ASSERT_FALSE(roots);
    EXPECT_FALSE(roots.error().empty());
}

// A cancelled home search returns two empty lists, and the full call reports success with no roots
// rather than failing.
TEST_F(AutomaticRootsTest, CancelledHomeScanGivesNothing) {
    make_file(home_ / "src" / "web" / "package.json");
    context_.cancellation = [] { return true; };
    const auto found = discover_home_project_roots(home_, {}, rules_, context_, services_);
    EXPECT_TRUE(found.first.empty());
    EXPECT_TRUE(found.second.empty());
    // Still an answer, normalised and counted, never an error.
    auto roots = discover(ProjectRootMode::standard);
    ASSERT_TRUE(roots);
    EXPECT_TRUE(roots->exact_roots.empty());
}

// The cap keeps exact roots first and returns the count before capping: 9999 exact plus 5
// recursive keeps 1 recursive (10000 total, returns 10004); 12000 exact is cut to 10000 and drops
// all recursive; 9990 plus 10 fits exactly.
TEST(AutomaticRootsCap, ExactRootsFirstThenRecursiveRootsUpToTheCap) {
    const auto make = [](std::size_t exact, std::size_t recursive) {
        AutomaticProjectRoots roots;
        roots.exact_roots.assign(exact, fs::path("e"));
        roots.recursive_roots.assign(recursive, fs::path("r"));
        return roots;
    };
    auto a = make(9999, 5);
    EXPECT_EQ(cap_automatic_project_roots(a), 10004u);
    EXPECT_EQ(a.exact_roots.size(), 9999u);
    EXPECT_EQ(a.recursive_roots.size(), 1u);
    auto b = make(12000, 3);
    EXPECT_EQ(cap_automatic_project_roots(b), 12003u);
    EXPECT_EQ(b.exact_roots.size(), 10000u);
    EXPECT_TRUE(b.recursive_roots.empty());
    auto c = make(9990, 10);
    EXPECT_EQ(cap_automatic_project_roots(c), 10000u);
    EXPECT_EQ(c.recursive_roots.size(), 10u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
